# The Windows build's programs run under wine, in a prefix of the build tree's own
# (CMAKE_CROSSCOMPILING_EMULATOR names it). The first wine process of a prefix starts
# wineserver and helper processes that outlive it; started by the build (test discovery) or by
# ctest they would hold its output pipes open, and the build or the test would wait for them.
# So before anything runs under wine, the server is started with every stream detached, to
# stay until two minutes after its last client, and the prefix is made once and then left
# alone: wine would otherwise bring it up to date whenever a new server starts, which takes
# seconds, and under a frozen libfaketime clock never ends.
set(VORNIK_WINEPREFIX ${CMAKE_BINARY_DIR}/wine)
set(VORNIK_WINE64 /usr/lib/wine/wine64)
set(VORNIK_WINESERVER /usr/lib/wine/wineserver)
# A server already running may be one that a plain wine run started, which does not stay: it
# is replaced. wineserver needs the prefix directory to exist.
add_custom_target(vornik_wine_ready
  COMMAND env WINEPREFIX=${VORNIK_WINEPREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= sh -c
          "{ ${VORNIK_WINESERVER} -k; ${VORNIK_WINESERVER} -w; mkdir -p ${VORNIK_WINEPREFIX}; ${VORNIK_WINESERVER} -p120; setarch -R ${VORNIK_WINE64} cmd /c exit; } </dev/null >/dev/null 2>&1; echo disable >${VORNIK_WINEPREFIX}/.update-timestamp"
  COMMENT "Starting wineserver for ${VORNIK_WINEPREFIX}"
  VERBATIM)
