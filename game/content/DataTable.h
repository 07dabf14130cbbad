#pragma once
// Reading the tuning tables. A table that is missing, empty, or not JSON of the
// expected shape is reported through the caller's alert with the standard text.

#include <functional>
#include <string>

#include "support/src/json/JSONElement.h"

namespace data_table {

enum class Shape { OBJECT, ARRAY };

// Reads `path` through the engine's search paths into `out`. On failure calls
// `report` with the message for the alert and answers false.
bool load(const std::string& path, Shape shape, const std::function<void(const std::string&)>& report,
          JSONElement& out);

// The data-table alert: the host dialog, then scene updates halted for good
// (the field cannot be built or priced without its tables).
void showAlert(const std::string& message);

}  // namespace data_table
