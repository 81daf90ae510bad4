#!/usr/bin/env bash
# Page cipher throughput beside OpenSSL's AES-256-CBC, on the same buffer sizes,
# in one run. Usage: bench/crypto/run.sh [native build folder]
# BENCH_SECONDS sets the time per measurement (default 2).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${1:-$ROOT/build/crypto-native}"
BIN="$BUILD/bench/crypto/crypto_bench"
SECS="${BENCH_SECONDS:-2}"

if [[ ! -x "$BIN" ]]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$BUILD" --target crypto_bench -j2 >/dev/null
fi

# name -> bytes per second
declare -A ours
while IFS=, read -r name _ _ _ _ bps _; do
  name="${name//\"/}"
  [[ "$name" == name || -z "$bps" ]] && continue
  ours["$name"]="$bps"
done < <("$BIN" --benchmark_format=csv --benchmark_min_time="$SECS" 2>/dev/null)

# openssl speed -mr prints "+F:n:AES-256-CBC:<bytes per second>" for -bytes N.
openssl_bps() {  # size [-decrypt]
  openssl speed -mr -seconds "$SECS" -bytes "$1" ${2:-} -evp aes-256-cbc 2>/dev/null | awk -F: '/^\+F:/ {print $4}'
}
ossl_enc_page=$(openssl_bps 4064)
ossl_dec_page=$(openssl_bps 4064 -decrypt)
ossl_enc_mib=$(openssl_bps 1048576)
ossl_dec_mib=$(openssl_bps 1048576 -decrypt)

echo "Page cipher against OpenSSL $(openssl version | awk '{print $2}') AES-256-CBC (MB/s = 10^6 bytes/s; goal: ratio >= 0.80)"
printf '%-28s %12s %12s %8s\n' "measurement" "ours MB/s" "OpenSSL MB/s" "ratio"
row() {  # label, our benchmark name, openssl bytes per second
  awk -v l="$1" -v a="${ours[$2]:-0}" -v b="$3" \
    'BEGIN { printf "%-28s %12.0f %12.0f %8.2f\n", l, a / 1e6, b / 1e6, (b > 0 ? a / b : 0) }'
}
row "page 4064 B encipher cached" "PageEncipher/cached" "$ossl_enc_page"
row "page 4064 B encipher uncached" "PageEncipher/uncached" "$ossl_enc_page"
row "page 4064 B decipher cached" "PageDecipher/cached" "$ossl_dec_page"
row "page 4064 B decipher uncached" "PageDecipher/uncached" "$ossl_dec_page"
row "1 MiB encipher" "MiBEncipher" "$ossl_enc_mib"
row "1 MiB decipher" "MiBDecipher" "$ossl_dec_mib"
row "page encipher, portable path" "PagePortableEncipher" "$ossl_enc_page"
row "page decipher, portable path" "PagePortableDecipher" "$ossl_dec_page"
