#!/usr/bin/env bash
# Fails when one of the given programs loads a shared library of the named platform parts:
# `desktop` (GTK, GDK, the app indicator) or `audio` (SDL, X11, XInput). Test programs that link
# only the platform parts they use start without those parts' hundred shared libraries.
#
#   loads_no_libraries.sh desktop,audio PROGRAM...
set -euo pipefail
patterns=()
IFS=, read -r -a parts <<<"$1"
shift
for part in "${parts[@]}"; do
  case "$part" in
    desktop) patterns+=('gtk-3' 'gdk-3' 'dbusmenu-[a-z0-9-]+') ;;
    audio) patterns+=('SDL2[a-z0-9._-]*' 'X11' 'Xi' 'Xtst') ;;
    *) echo "unknown platform part: $part" >&2; exit 2 ;;
  esac
done
regex="\\blib($(IFS='|'; echo "${patterns[*]}"))\\.so"
status=0
for program in "$@"; do
  libraries=$(ldd "$program")
  found=$(grep -E -o "${regex}[.0-9]*" <<<"$libraries" | sort -u || true)
  if [ -n "$found" ]; then
    echo "$(basename "$program") loads: $(tr '\n' ' ' <<<"$found")"
    status=1
  else
    echo "$(basename "$program"): $(wc -l <<<"$libraries") shared libraries, none of them"
  fi
done
exit "$status"
