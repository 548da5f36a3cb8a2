#!/bin/sh
# Runs a command with a python3 first on PATH that takes 3 s to start, as a version manager's
# shim may: tests that need Python use the system's interpreter and wait for what it reports.
set -eu
shim=$(mktemp -d)
trap 'rm -rf "$shim"' EXIT
cat > "$shim/python3" <<'SHIM'
#!/bin/sh
sleep 3
exec /usr/bin/python3 "$@"
SHIM
chmod +x "$shim/python3"
PATH="$shim:$PATH"
export PATH
[ "$(command -v python3)" = "$shim/python3" ]
"$@"
