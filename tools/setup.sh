#!/usr/bin/env bash
# Installs the Debian 12 packages that Brindle builds, runs and tests with.
# Only what is missing is installed; through sudo when not root.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  liblua5.4-dev libsqlite3-dev libmbedtls-dev libpcre2-dev zlib1g-dev
  libpugixml-dev rapidjson-dev libcurl4-openssl-dev
  libsdl2-dev libsdl2-mixer-dev libcairo2-dev libpango1.0-dev librsvg2-dev
  libstb-dev fonts-dejavu-core
  libgl-dev libegl-dev libgles-dev libgl1-mesa-dri libegl-mesa0  # the GPU layer on OpenGL; Mesa's llvmpipe where there is no GPU
  libgtest-dev libgmock-dev libbenchmark-dev xvfb x11-utils imagemagick wrk
  zip unzip  # archives made by and checked with Info-ZIP in the ZIP tests
  python3  # its zipfile writes stored entries with data descriptors for the ZIP tests; the script-level fuzzer's driver
  clang libclang-rt-14-dev  # the byte-level fuzz targets: clang and its libFuzzer runtime
  curl  # a real HTTP client for the web server tests
  openssl  # TLS peers (s_server, s_client) and the test certificate authority of the socket tests
  sox  # makes the test tones that the sound tests play and listen to
  apache2-utils  # ab: HTTP/1.0 load against the web server
  libassimp-dev  # model files (OBJ, 3DS, Collada, glTF, FBX) for the 3D engine's loader
  lua-cjson  # a Debian Lua C module: the boundary tests require it through package.cpath
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev  # NetStream's decoding
  ffmpeg  # makes the test videos
  xdotool  # keys and clicks sent to a window under Xvfb: copy and paste in text fields
  xclip  # another X client on the desktop's clipboard
  lua5.4  # luac -p checks the editor types that brindle --emit-types writes
  lua-check  # luacheck: the emitted editor types are clean under it
  dpkg-dev  # dpkg-shlibdeps: the Debian package's library dependencies
  chromium  # a headless browser renders the web server's pages for the screenshot test
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
