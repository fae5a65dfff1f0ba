#!/usr/bin/env bash
# Runs a command on an X server of its own (Xvfb, 1440x900 or the size in
# ZT_SCREEN_SIZE, e.g. 1024x768) under a window manager (openbox), as on a
# user's desktop: for the tests of what a window gets once the window manager
# has framed it, which the offscreen platform of the other tests never does.
# Its exit code is the command's.
#   [ZT_SCREEN_SIZE=WxH] scripts/with_window_manager.sh COMMAND [ARGS...]
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: [ZT_SCREEN_SIZE=WxH] $0 COMMAND [ARGS...]" >&2; exit 2; }
size="${ZT_SCREEN_SIZE:-1440x900}"
[[ "$size" =~ ^[0-9]+x[0-9]+$ ]] || { echo "ZT_SCREEN_SIZE is not WIDTHxHEIGHT: $size" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# openbox runs its start-up command once it manages the screen; the command
# runs there, in this folder, with its arguments as given, and openbox
# ends after it.
printf '%q ' "$@" > "$work/command"
cat > "$work/run" <<RUN
#!/usr/bin/env bash
cd $(printf '%q' "$PWD")
QT_QPA_PLATFORM=xcb bash "$work/command" > "$work/output" 2>&1
echo \$? > "$work/rc"
openbox --exit
RUN
chmod +x "$work/run"
xvfb-run -a -s "-screen 0 ${size}x24 -nolisten tcp" \
  openbox --config-file /dev/null --startup "$work/run" > "$work/wm.log" 2>&1 || true
cat "$work/output" 2>/dev/null || true
if [ ! -f "$work/rc" ]; then
  echo "the X server or the window manager did not start:" >&2
  cat "$work/wm.log" >&2
  exit 1
fi
exit "$(cat "$work/rc")"
