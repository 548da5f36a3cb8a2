#!/bin/sh
# shop-console [SETTINGS.bin]
# Runs the shop console from the user's own installation: a folder with the executable and exactly
# one settings file, which the console rewrites at sign-in and replaces itself in when it updates.
# The first start makes that folder from the template and the settings file given; a settings file
# given later replaces the one there.
# Started without a terminal (from the desktop menu) it says what went wrong in a window, shown by
# the console program itself, and on a first start without a settings file offers to choose one.
set -eu
TEMPLATE=${SHOP_CONSOLE_TEMPLATE:-/opt/shop-console}
FOLDER=${XDG_DATA_HOME:-$HOME/.local/share}/shop-console

# Whether a window can say it: no terminal to read standard error, and a display.
windowed() {
  [ ! -t 2 ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; } && [ -x "$TEMPLATE/shop-console" ]
}

fail() {
  echo "shop-console: $*" >&2
  if windowed; then "$TEMPLATE/shop-console" --launcher-message "$*" >/dev/null 2>&1 || true; fi
  exit 2
}

# A settings file must be one, and readable.
check_settings() {
  case $1 in
    *.bin) [ -f "$1" ] && [ -r "$1" ] || fail "cannot read the settings file $1" ;;
    *) fail "$1: a settings file ends in .bin" ;;
  esac
}

# Copies $1 to $2 through a temporary name, so $2 is whole or absent.
place() {
  cp "$1" "$2.new.$$"
  chmod "$3" "$2.new.$$"
  mv -f "$2.new.$$" "$2"
}

SETTINGS=
case $# in
  0) ;;
  1)
    case $1 in
      --version)
        if [ -x "$FOLDER/shop-console" ]; then exec "$FOLDER/shop-console" --version; fi
        exec "$TEMPLATE/shop-console" --version
        ;;
      -*) fail "usage: shop-console [SETTINGS.bin]" ;;
      *) check_settings "$1" ;;
    esac
    SETTINGS=$1
    ;;
  *) fail "usage: shop-console [SETTINGS.bin]" ;;
esac

umask 077
if [ ! -x "$FOLDER/shop-console" ] && [ -z "$SETTINGS" ] && windowed; then
  SETTINGS=$("$TEMPLATE/shop-console" --launcher-message "The first start needs the settings file of your installation (a .bin file your administrator gives you)." --offer-settings 2>/dev/null) || exit 2
  check_settings "$SETTINGS"
fi
if [ ! -x "$FOLDER/shop-console" ]; then
  [ -n "$SETTINGS" ] || fail "the first start needs the installation's settings file: shop-console FILE.bin"
  mkdir -p "$FOLDER"
  place "$TEMPLATE/shop-console" "$FOLDER/shop-console" 0755
fi
# The updater comes with the package: a newer package brings a newer one.
if ! cmp -s "$TEMPLATE/ClientUpdater" "$FOLDER/ClientUpdater"; then
  place "$TEMPLATE/ClientUpdater" "$FOLDER/ClientUpdater" 0755
fi
if [ -n "$SETTINGS" ]; then
  name=$(basename "$SETTINGS")
  place "$SETTINGS" "$FOLDER/$name" 0600
  for other in "$FOLDER"/*.bin; do
    [ "$other" = "$FOLDER/$name" ] || rm -f "$other"
  done
fi
cd "$FOLDER"
exec ./shop-console
