#pragma once
// The loading scene every larger screen change goes through: it preloads a
// list of pictures into the texture cache, one asynchronous load at a time and
// at most one new load per frame, while a frog fills up from the bottom, then
// runs its finish step (which replaces it with the target scene).

#include <functional>
#include <string>
#include <vector>

#include "engine/scene/Scene.h"

namespace engine {
class Sprite;
}

class LoadingScene : public engine::Scene {
public:
    using FinishCallBack = std::function<void()>;

    ENGINE_CREATE_FUNC(LoadingScene)
    bool init() override;
    void update(float dt) override;

    // Called once, before the scene is shown. Also purges every sprite frame
    // and texture nothing uses and the resolved-path cache, so the pictures of
    // the scene being left go once it is gone. An empty list counts as fully
    // loaded.
    void setLoadingParam(std::vector<std::string> files, FinishCallBack finish);

    const std::vector<std::string>& getFileList() const { return m_vFileList; }
    int getLoadedCount() const { return m_nLoadedCount; }
    bool isLoading() const { return m_bIsLoading; }
    bool isFinishing() const { return m_bIsFinishing; }
    engine::Sprite* getBlankFrog() const { return m_pBlankFrog; }
    engine::Sprite* getFullFrog() const { return m_pFullFrog; }

    static const char* const s_sLAYOUT;

protected:
    LoadingScene() = default;

private:
    void onLoadReported();

    std::vector<std::string> m_vFileList;
    int m_nLoadedCount = 0;
    bool m_bIsLoading = false;
    bool m_bIsFinishing = false;
    FinishCallBack m_finishCallBack;
    engine::Sprite* m_pBlankFrog = nullptr;  // child of the clipping container
    engine::Sprite* m_pFullFrog = nullptr;   // child of the layer
};
