/*
 * Looks up an English sentence for a libcurl CURLcode by linear search in a fixed table. Several
 * codes share one sentence, such as the send and receive errors, so the text alone does not tell
 * them apart.
 */
#include "kvstore/HttpErrorText.h"

#include <curl/curl.h>

namespace {

// One table row: a libcurl code and the sentence reported for it.
struct ErrorTextRow {
    CURLcode code;
    const char* text;
};

// Each code is listed once, so the first match is the only match and row order does not affect
// lookup. Giving a new code a text only takes a new row.
const ErrorTextRow kRows[] = {
    {CURLE_UNSUPPORTED_PROTOCOL, "The URL scheme could not be recognized, or is not supported."},
    {CURLE_FAILED_INIT, "An internal error has occurred."},
    {CURLE_URL_MALFORMAT, "The URL is invalid."},
    {CURLE_COULDNT_RESOLVE_PROXY, "The proxy server name could not be resolved."},
    {CURLE_COULDNT_RESOLVE_HOST, "The server name could not be resolved."},
    {CURLE_COULDNT_CONNECT, "The attempt to connect to the server failed."},
    {CURLE_WEIRD_SERVER_REPLY, "The server response could not be parsed."},
    {CURLE_HTTP2, "The server response could not be parsed."},
    {CURLE_PARTIAL_FILE, "The connection with the server has been terminated."},
    {CURLE_WRITE_ERROR, "The response could not be stored."},
    {CURLE_OUT_OF_MEMORY, "Not enough memory to complete the request."},
    {CURLE_OPERATION_TIMEDOUT, "The request has timed out."},
    {CURLE_ABORTED_BY_CALLBACK, "The operation was canceled."},
    {CURLE_GOT_NOTHING, "The connection with the server has been terminated."},
    {CURLE_SSL_ENGINE_NOTFOUND, "The secure connection could not be set up."},
    {CURLE_SSL_CONNECT_ERROR, "The secure connection with the server could not be established."},
    {CURLE_SEND_ERROR, "The connection with the server has been reset."},
    {CURLE_RECV_ERROR, "The connection with the server has been reset."},
    {CURLE_SSL_CERTPROBLEM, "The client certificate could not be used."},
    {CURLE_SSL_CIPHER, "The secure connection could not agree on a cipher."},
    {CURLE_PEER_FAILED_VERIFICATION, "The server's certificate or name could not be verified."},
    {CURLE_BAD_CONTENT_ENCODING, "The response content could not be decoded."},
    {CURLE_SSL_CACERT_BADFILE, "The trusted certificate authorities could not be loaded."},
    {CURLE_SSL_SHUTDOWN_FAILED, "The secure connection was not closed properly."},
    {CURLE_SSL_CRL_BADFILE, "The certificate revocation list could not be loaded."},
    {CURLE_SSL_ISSUER_ERROR, "The server's certificate was not issued by the expected authority."},
    {CURLE_SSL_PINNEDPUBKEYNOTMATCH, "The server's public key does not match the pinned key."},
    {CURLE_SSL_INVALIDCERTSTATUS, "The server's certificate status is invalid."},
};

} // namespace

// Compares as unsigned 32-bit values, the type in which HttpRequest keeps its error code. Code 0,
// CURLE_OK, has no row and gives null, as does any unlisted code; GetErrorText then falls back to
// libcurl's own description for a nonzero code.
const char* HttpErrorText(uint32_t code)
{
    for (const ErrorTextRow& row : kRows)
        if (static_cast<uint32_t>(row.code) == code)
            return row.text;
    return nullptr;
}
