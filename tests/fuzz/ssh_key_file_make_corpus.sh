#!/bin/sh
# Writes the seed corpus of the ssh_key_file fuzz target (tests/fuzz/corpus/ssh_key_file) with ssh-keygen
# and openssl: every key form the reader knows, encrypted ones with the passphrase "fuzz" and one bcrypt
# round, and a few broken files. The keys are fresh on every run, so the files change each time.
set -eu
out="$(cd "$(dirname "$0")" && pwd)/corpus/ssh_key_file"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
rm -f "$out"/*

key() { # name type bits
    if [ -n "$3" ]; then
        ssh-keygen -q -t "$2" -b "$3" -N "" -C "seed $1" -f "$work/$1"
    else
        ssh-keygen -q -t "$2" -N "" -C "seed $1" -f "$work/$1"
    fi
    cp "$work/$1" "$out/openssh-$1"
}
key ed25519 ed25519 ""
key ecdsa256 ecdsa 256
key ecdsa384 ecdsa 384
key ecdsa521 ecdsa 521
key rsa1024 rsa 1024

for cipher in aes128-ctr aes192-ctr aes256-ctr aes128-cbc aes256-cbc aes128-gcm@openssh.com \
              aes256-gcm@openssh.com chacha20-poly1305@openssh.com; do
    cp "$work/ed25519" "$work/enc"
    ssh-keygen -q -p -P "" -N fuzz -a 1 -Z "$cipher" -f "$work/enc" >/dev/null
    cp "$work/enc" "$out/encrypted-ed25519-${cipher%@openssh.com}"
done
cp "$work/ecdsa256" "$work/enc"
ssh-keygen -q -p -P "" -N fuzz -a 1 -f "$work/enc" >/dev/null
cp "$work/enc" "$out/encrypted-ecdsa256"
cp "$work/rsa1024" "$work/enc"
ssh-keygen -q -p -P "" -N fuzz -a 1 -f "$work/enc" >/dev/null
cp "$work/enc" "$out/encrypted-rsa1024"

for name in ecdsa256 rsa1024; do
    cp "$work/$name" "$work/pem"
    ssh-keygen -q -p -P "" -N "" -m PEM -f "$work/pem" >/dev/null
    cp "$work/pem" "$out/pem-$name"
    cp "$work/$name" "$work/pkcs8"
    ssh-keygen -q -p -P "" -N "" -m PKCS8 -f "$work/pkcs8" >/dev/null
    cp "$work/pkcs8" "$out/pkcs8-$name"
done
openssl genpkey -algorithm ed25519 -out "$out/pkcs8-ed25519"
openssl ecparam -name secp384r1 -param_enc explicit -genkey -noout -out "$out/sec1-explicit-p384"
openssl pkcs8 -topk8 -nocrypt -in "$out/sec1-explicit-p384" -out "$out/pkcs8-explicit-p384"
openssl pkey -in "$out/pem-ecdsa256" -aes128 -passout pass:fuzz -traditional -out "$out/encrypted-pem-ecdsa256"
openssl pkey -in "$out/pem-ecdsa256" -aes256 -passout pass:fuzz -out "$out/encrypted-pkcs8-ecdsa256"

# Broken files: cut inside the private section, and CRLF line ends with text around the armour.
head -c 300 "$out/openssh-ed25519" > "$out/broken-cut-openssh"
head -c 200 "$out/pem-rsa1024" > "$out/broken-cut-pem"
{ printf 'leading text\r\n'; sed 's/$/\r/' "$out/openssh-ecdsa384"; printf 'trailing\r\n'; } > "$out/crlf-openssh-ecdsa384"
printf -- '-----BEGIN CERTIFICATE-----\nMAMCAQU=\n-----END CERTIFICATE-----\n' > "$out/broken-certificate"
