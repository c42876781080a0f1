#!/bin/sh
# Makes a development signing key for one build folder: "<key>" holds the
# 32-byte Ed25519 seed (mode 0600) and "<key>.pub" its 32-byte public key.
# Both appear together or not at all; an existing pair is never replaced.
set -eu
key=$1
umask 077
mkdir -p "$(dirname "$key")"
if [ -s "$key" ] && [ -s "$key.pub" ]; then exit 0; fi
der="$key.der.$$"
trap 'rm -f "$der" "$key.new" "$key.pub.new"' EXIT
openssl genpkey -algorithm ed25519 -outform DER -out "$der" 2>/dev/null
# A PKCS#8 Ed25519 key ends with its seed, a public key in SPKI form with
# the key itself: 32 bytes each.
tail -c 32 "$der" > "$key.new"
openssl pkey -inform DER -in "$der" -pubout -outform DER | tail -c 32 > "$key.pub.new"
[ "$(wc -c < "$key.new")" -eq 32 ] && [ "$(wc -c < "$key.pub.new")" -eq 32 ]
mv -f "$key.pub.new" "$key.pub"
mv -f "$key.new" "$key"
