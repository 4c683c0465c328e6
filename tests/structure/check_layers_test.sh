#!/usr/bin/env bash
# scripts/check-layers against small trees of its own: a sound tree passes,
# and each kind of wrong-way include fails on its own.
#
#   check_layers_test.sh SCRIPT
set -uo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A sound tree: every rule has something to look at.
sound() {
    rm -rf "$work/tree"
    mkdir -p "$work/tree"/{engine/core,engine/backend/{gl,sdl,web},app/desktop}
    mkdir -p "$work/tree/Classes"/{shell,friends,match,cards,overlays,board,services,net,data}
    cd "$work/tree" || exit 2
    printf '#include <SDL.h>\n#include "engine/core/Log.h"\n#include "match/GameScene.h"\n' \
        > app/desktop/main.cpp
    printf '#include <vector>\n#include "engine/core/Ref.h"\n' > engine/core/Log.cpp
    printf '#include <GL/gl.h>\n#include "engine/backend/gl/GlBatcher.h"\n#include "engine/core/Log.h"\n' \
        > engine/backend/gl/GlRenderer.cpp
    printf '#include <SDL2/SDL.h>\n#include "engine/backend/gl/GlRenderer.h"\n#include "engine/backend/curl/CurlHttpClient.h"\n' \
        > engine/backend/sdl/SdlWindow.cpp
    printf '#include <emscripten/html5.h>\n#include "engine/backend/gl/GlFunctions.h"\n' \
        > engine/backend/web/WebWindow.cpp
    printf '#include "match/GameScene.h"\n#include "overlays/QYAlertUtil.h"\n' \
        > Classes/shell/StartGameScene.cpp
    printf '#include "match/GameScene.h"\n#include "cards/QYDrawNiangCardLayer.h"\n#include "data/QYUserData.h"\n' \
        > Classes/match/GameScene.cpp
    printf '#include "services/QYMusicUtil.h"\n#include "engine/scene/Layer.h"\n' \
        > Classes/overlays/QYAlertUtil.cpp
    printf '#include "net/QYNetControl.h"\n' > Classes/services/QYGameHelpUtilForAndroid.cpp
    printf '#include "data/QYUserData.h"\n#include <string>\n' > Classes/net/QYNetControl.cpp
    printf '#include "Beside.h"\n' > Classes/data/QYUserData.cpp
    mkdir -p server/{app,http,net,game,store,wire,core}
    printf '#include "server/app/Server.h"\n' > server/main.cpp
    printf '#include "server/http/HttpService.h"\n#include "server/net/GameServer.h"\n' \
        > server/app/Server.cpp
    printf '#include "server/net/Asio.h"\n#include "server/game/Names.h"\n' \
        > server/http/HttpService.cpp
    printf '#include "server/game/Peer.h"\n#include "server/wire/Messages.h"\n' \
        > server/net/Connection.cpp
    printf '#include "server/store/Store.h"\n#include "server/core/Logger.h"\n' \
        > server/game/Accounts.cpp
    printf '#include "server/core/Logger.h"\n#include <sqlite3.h>\n' > server/store/Store.cpp
    printf '#include "server/wire/Messages.h"\n' > server/wire/Messages.cpp
    printf '#include "server/core/Options.h"\n' > server/core/Logger.cpp
}

failures=0
check() {  # check WHAT EXPECTED-RC
    local rc
    "$script" "$work/tree" > "$work/out" 2>&1
    rc=$?
    if [[ $rc -ne $2 ]]; then
        echo "FAIL: $1: exit $rc, expected $2"
        sed 's/^/    /' "$work/out"
        failures=$((failures + 1))
    fi
}

sound
check "a sound tree" 0

# file | line added to it : each must fail on its own.
cases=(
    'engine/core/Log.cpp|#include "Classes/match/GameScene.h"'
    'engine/core/Log.cpp|#include "match/GameScene.h"'
    'engine/core/Log.cpp|#include "app/session/GameOptions.h"'
    'engine/core/Log.cpp|#include <SDL2/SDL.h>'
    'engine/render/Renderer.cpp|#include <GLES2/gl2.h>'
    'engine/core/Log.cpp|#include "engine/backend/gl/GlRenderer.h"'
    'engine/backend/gl/GlRenderer.cpp|#include <SDL2/SDL_video.h>'
    'engine/backend/gl/GlFunctions.cpp|#include <emscripten/html5.h>'
    'engine/backend/gl/GlRenderer.cpp|#include "engine/backend/sdl/SdlWindow.h"'
    'engine/backend/web/WebWindow.cpp|#include "engine/backend/sdl/PngWriter.h"'
    'engine/backend/sdl/SdlWindow.cpp|#include "engine/backend/web/WebWindow.h"'
    'Classes/board/BoardModel.cpp|#include <SDL.h>'
    'Classes/board/BoardModel.cpp|#include <SDL2/SDL_timer.h>'
    'Classes/services/QYImageView.cpp|#include <GL/gl.h>'
    'Classes/services/QYImageView.cpp|#include <GLES2/gl2.h>'
    'Classes/net/QYNetworkHelper.cpp|#include <curl/curl.h>'
    'Classes/services/QYGameHelpUtilForAndroid.cpp|#include <jni.h>'
    'Classes/shell/GameApp.cpp|#include "engine/backend/sdl/SdlApplication.h"'
    'Classes/match/GameScene.h|#include "shell/StartGameScene.h"'
    'Classes/overlays/QYBaseLayer.h|#include "match/GameScene.h"'
    'Classes/cards/QYDrawNiangCardLayer.h|  #  include "match/GameOverLayer.h"'
    'Classes/data/QYUserData.h|#include "net/QYNetControl.h"'
    'Classes/net/QYNetControl.h|#include "services/QYMusicUtil.h"'
    'Classes/board/BoardModel.h|#include "overlays/QYToastUtil.h"'
    'Classes/lobby/Lobby.cpp|#include "data/QYUserData.h"'
    'server/net/Connection.cpp|#include "server/http/WebServer.h"'
    'server/http/HttpService.cpp|#include "server/app/Server.h"'
    'server/store/Store.cpp|#include "server/game/Accounts.h"'
    'server/wire/Messages.cpp|#include "server/store/Store.h"'
    'server/core/Logger.cpp|  #  include "server/wire/Tags.h"'
    'server/game/Names.cpp|#include "engine/core/Log.h"'
    'server/http/HeadPicture.cpp|#include "Classes/data/QYUserData.h"'
    'server/web/Door.cpp|#include "server/core/Logger.h"'
)
for entry in "${cases[@]}"; do
    file=${entry%%|*}
    line=${entry#*|}
    sound
    mkdir -p "$(dirname "$file")"
    echo "$line" >> "$file"
    check "$file: $line" 1
done

if [[ $failures -gt 0 ]]; then
    echo "$failures case(s) failed"
    exit 1
fi
echo "all ${#cases[@]} wrong-way includes caught; the sound tree passes"
