# Fails unless the native library exports the load hooks and the natives of
# the host's utilities class.
execute_process(COMMAND nm -D --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
foreach(name JNI_OnLoad JNI_OnUnload
    Java_com_game_qx_support_QXUtils_nativeAlertDialogOnPositiveClick
    Java_com_game_qx_support_QXUtils_nativeAlertDialogOnNegativeClick
    Java_com_game_qx_support_QXUtils_nativeGetVersionCode
    Java_com_game_qx_support_QXUtils_nativeGetChannelCode
    Java_com_game_qx_support_QXUtils_nativeGetChannelName
    Java_com_game_qx_support_offer_QXOfferManager_offerGotEarnPoint
    Java_com_game_qx_support_offer_QXOfferManager_nativeGetYouMiID
    Java_com_game_qx_support_offer_QXOfferManager_nativeGetDouJinID
    Java_com_game_qx_support_offer_YouMiOfferHandle_nativeOnCloseVideo
    Java_com_game_qx_support_offer_YouMiOfferHandle_nativeOnCloseCommon
    Java_com_game_qx_support_offer_YouMiOfferHandle_nativeIsOnRebirth
    Java_com_game_qx_support_request_QXHttpConnection_onDownloadStart
    Java_com_game_qx_support_request_QXHttpConnection_onDownloadReceiving
    Java_com_game_qx_support_request_QXHttpConnection_onDownloadFinish
    Java_com_game_qx_host_RibboHost_nativeInit
    Java_com_game_qx_host_RibboHost_nativeFrame
    Java_com_game_qx_host_RibboHost_nativeExit
    Java_com_game_qx_host_RibboHost_nativeEndProcess)
  string(REGEX MATCH " T ${name}\n" found "${symbols}")
  if(NOT found)
    message(FATAL_ERROR "${LIBRARY} does not export ${name}")
  endif()
endforeach()
