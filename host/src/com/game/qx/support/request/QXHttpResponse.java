package com.game.qx.support.request;

/** One HTTP answer as native code reads it: status, body, error text, headers as name/value pairs. */
public final class QXHttpResponse {
    private final int code;
    private final byte[] data;
    private final String errorMsg;
    private final String[] headers;

    public QXHttpResponse(int code, byte[] data, String errorMsg, String[] headers) {
        this.code = code;
        this.data = data;
        this.errorMsg = errorMsg == null ? "" : errorMsg;
        this.headers = headers == null ? new String[0] : headers;
    }

    static QXHttpResponse failure(String errorMsg) {
        return new QXHttpResponse(-1, null, errorMsg, null);
    }

    public int code() {
        return code;
    }

    public byte[] data() {
        return data;
    }

    public String errorMsg() {
        return errorMsg;
    }

    public String[] headers() {
        return headers;
    }
}
