#!/usr/bin/env bash
# Runs page test files under node's test runner in headless Chromium. Installs playwright-core
# from the lock file first when node_modules is missing or older than the lock file.
#   run.sh install       only the install
#   run.sh FILE...       these test files of this folder
# ctest passes KESTROVA_PAGE_FIXTURE (the page_fixture program) and the other settings.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

need() {
  command -v "$1" >/dev/null || { echo "page tests: $1 not found (apt-get install $2)" >&2; exit 1; }
}
need node nodejs
need npm npm
chromium=${KESTROVA_CHROMIUM:-/usr/bin/chromium}
[[ -x $chromium ]] || { echo "page tests: no Chromium at $chromium (apt-get install chromium)" >&2; exit 1; }

stamp=$here/node_modules/.package-lock.json
if [[ ! -f $stamp || $here/package-lock.json -nt $stamp ]]; then
  (cd "$here" && npm ci --no-audit --no-fund)
fi
[[ ${1-} == install ]] && exit 0

cd "$here"
exec node --test "$@"
