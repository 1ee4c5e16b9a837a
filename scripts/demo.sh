#!/usr/bin/env bash
# The whole system for a new user, on this machine only: builds everything, starts the test OpenID
# provider on 127.0.0.1, installs into a temporary prefix, and runs the sample host against it:
# sign in, the user's name and e-mail from the provider, a token for a scope, a second host process
# that is already signed in, sign out, and the diagnostic tool's report. Says what it does at each
# step; exits 0 only when every step worked; stops what it started and removes the prefix at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir="$PWD"

step() { printf '\n==> %s\n' "$*"; }
fail() {
  printf '\nDemo failed: %s\n' "$*" >&2
  exit 1
}

bash scripts/install-deps.sh
jobs="$(nproc 2>/dev/null || echo 2)"
if [ "$jobs" -gt 4 ]; then jobs=4; fi

step "Building everything in build/"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel "$jobs" >/dev/null

work="$(mktemp -d "${TMPDIR:-/tmp}/qzsso-demo-XXXXXX")"
provider_pid=""
socket=""
cleanup() {
  set +e
  if [ -n "$socket" ] && [ -S "$socket" ]; then
    # The server the plug-in started belongs to no one: it is asked to stop over its socket.
    node -e '
      const socket = require("net").connect(process.argv[1], () => socket.write("{\"v\":1,\"id\":1,\"op\":\"shutdown\"}\n"));
      socket.on("data", () => socket.end());
      socket.on("error", () => {});
      setTimeout(() => process.exit(0), 3000).unref();' "$socket"
    for _ in $(seq 50); do [ -S "$socket" ] || break; sleep 0.1; done
  fi
  [ -n "$provider_pid" ] && kill "$provider_pid" 2>/dev/null && wait "$provider_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

step "Starting the test OpenID provider (tests/oidc) on 127.0.0.1"
node tests/oidc/provider.mjs --port 0 >"$work/provider.out" 2>"$work/provider.err" &
provider_pid=$!
issuer=""
for _ in $(seq 100); do
  issuer="$(head -n 1 "$work/provider.out" 2>/dev/null || true)"
  [ -n "$issuer" ] && break
  kill -0 "$provider_pid" 2>/dev/null || fail "the provider did not start: $(cat "$work/provider.err")"
  sleep 0.1
done
[ -n "$issuer" ] || fail "the provider gave no issuer within 10 s"
echo "Provider: $issuer (users jane and max)"

prefix="$work/prefix"
step "Installing into the temporary prefix $prefix"
cmake --install build --prefix "$prefix" >/dev/null
echo "Server application: $prefix/share/Quenthal/QzSSO/QzSSO-v2.app (the client plug-in is inside it)"

step "Building the sample host (samples/host) against the installed package"
cmake -S samples/host -B "$work/host-build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/host-build" --parallel "$jobs" >/dev/null
host="$work/host-build/qzsso-sample-host"

# This user's session: the server's runtime, state and configuration folders. The server finds the
# provider in $XDG_CONFIG_HOME/qzsso/provider.json, as it would for a real user.
export XDG_RUNTIME_DIR="$work/runtime" XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_STATE_HOME" "$XDG_CONFIG_HOME/qzsso"
chmod 700 "$XDG_RUNTIME_DIR"
printf '{"issuer": "%s", "client_id": "qzsso-test", "scopes": ["openid", "profile", "email"]}\n' "$issuer" \
  >"$XDG_CONFIG_HOME/qzsso/provider.json"
socket="$XDG_RUNTIME_DIR/qzsso/Quenthal.SSO.DefaultServer-v2.sock"
# With the prefix /usr/local the library finds the server application without any configuration;
# for any other prefix one line says where it is.
mkdir -p "$work/host-config"
printf '{"ssoServer": {"searchPaths": "%s/share/Quenthal/QzSSO"}}\n' "$prefix" >"$work/host-config/SSOClient.config"
server_arguments=()
# The server refuses to run as root unless told; the demo may run as root in a container.
if [ "$(id -u)" -eq 0 ]; then server_arguments=(--server-arg --allow-root); fi
unset DISPLAY WAYLAND_DISPLAY

step "First host process: signs jane in with the password grant (the plug-in starts the server)"
"$host" "${server_arguments[@]}" --stay-signed-in "$work/host-config" jane jane-password ||
  fail "the first host could not sign in"

step "Second host process: already signed in, gets its token, then signs out"
"$host" "${server_arguments[@]}" --already-signed-in "$work/host-config" ||
  fail "the second host was not signed in"

step "The diagnostic tool's report for this installation"
"$prefix/bin/qzsso-doctor" --search-paths "$work/host-config" || fail "the diagnostic tool reported a problem"

step "Every step worked"
