#!/bin/sh
# Signs a Windows executable in place with a SHA-256 Authenticode signature.
#   windows_sign.sh FILE
# Environment: BRIKOLT_SIGN_PKCS12 (the certificate and key), BRIKOLT_SIGN_PASSWORD
# (its password), BRIKOLT_SIGN_TIMESTAMP_URL (an RFC 3161 time-stamping
# service, optional), BRIKOLT_SIGN_INFO_URL (the publisher's page, optional),
# BRIKOLT_OSSLSIGNCODE (the signing tool, else osslsigncode from the PATH).
# The password goes to osslsigncode through a pipe, never on a command line.
set -eu
file=$1
: "${BRIKOLT_SIGN_PKCS12:?names no PKCS#12 file}"
if [ -z "${BRIKOLT_SIGN_PASSWORD+set}" ]; then
    echo "windows_sign.sh: BRIKOLT_SIGN_PASSWORD is not set" >&2
    exit 1
fi
signed="$file.signed"
trap 'rm -f "$signed"' EXIT
rm -f "$signed"
set -- sign -pkcs12 "$BRIKOLT_SIGN_PKCS12" -readpass - -h sha256 -n Brikolt
[ -z "${BRIKOLT_SIGN_INFO_URL:-}" ] || set -- "$@" -i "$BRIKOLT_SIGN_INFO_URL"
if [ -n "${BRIKOLT_SIGN_TIMESTAMP_URL:-}" ]; then
    set -- "$@" -ts "$BRIKOLT_SIGN_TIMESTAMP_URL"
else
    # Without a time stamp the signature holds only while the certificate does.
    echo "windows_sign.sh: warning: $file is signed without a time stamp (BRIKOLT_SIGN_TIMESTAMP_URL is not set); its signature turns invalid when the certificate expires" >&2
fi
printf '%s' "$BRIKOLT_SIGN_PASSWORD" | "${BRIKOLT_OSSLSIGNCODE:-osslsigncode}" "$@" -in "$file" -out "$signed"
mv "$signed" "$file"
