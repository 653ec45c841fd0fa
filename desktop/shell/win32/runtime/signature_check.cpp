// Authenticode check of a downloaded program before it runs.

// clang-format off
#include <windows.h>
#include <wincrypt.h>
#include <wintrust.h>
#include <softpub.h>
// clang-format on

#include "signature_check.h"

#include <string>

#include "win32_text.h"

namespace shell::win32 {
namespace {

std::string hresultText(LONG status) {
    char hex[16];
    wsprintfA(hex, "0x%08lX", static_cast<unsigned long>(status));
    return hex;
}

}  // namespace

Error signatureErrorText(LONG status) {
    switch (status) {
        case ERROR_SUCCESS: return {};
        case TRUST_E_NOSIGNATURE: return "bez podpisu";
        // The chain is fine as far as it could be checked; whether a
        // certificate was revoked could not be asked (no network, a proxy).
        case CERT_E_REVOCATION_FAILURE:
        case CRYPT_E_REVOCATION_OFFLINE:
        case CRYPT_E_NO_REVOCATION_CHECK:
            return "podpis nelze ověřit, servery pro kontrolu odvolání certifikátů nejsou dostupné (" +
                   hresultText(status) + ")";
        default: return "neplatný podpis (" + hresultText(status) + ")";
    }
}

Error verifySigner(const std::wstring& file, std::wstring_view signer) {
    WINTRUST_FILE_INFO fileInfo{};
    fileInfo.cbStruct = sizeof fileInfo;
    fileInfo.pcwszFilePath = file.c_str();

    WINTRUST_DATA trust{};
    trust.cbStruct = sizeof trust;
    trust.dwUIChoice = WTD_UI_NONE;
    trust.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    trust.dwUnionChoice = WTD_CHOICE_FILE;
    trust.pFile = &fileInfo;
    trust.dwStateAction = WTD_STATEACTION_VERIFY;
    trust.dwProvFlags = WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &trust);
    Error err;
    if (status != ERROR_SUCCESS) {
        err = signatureErrorText(status);
    } else {
        // A valid signature is not enough: it must be the publisher's.
        std::wstring name;
        if (CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(trust.hWVTStateData)) {
            if (CRYPT_PROVIDER_SGNR* first = WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0)) {
                if (first->csCertChain > 0 && first->pasCertChain && first->pasCertChain[0].pCert) {
                    wchar_t buffer[256] = {};
                    CertGetNameStringW(first->pasCertChain[0].pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, buffer,
                                       256);
                    name = buffer;
                }
            }
        }
        if (name != signer) err = "podepsal jiný vydavatel (" + narrow(name) + ")";
    }
    trust.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &trust);
    return err;
}

}  // namespace shell::win32
