#!/usr/bin/env bash
# Builds Kelvane and runs the reminder on a demo configuration: a history
# with no backup yet, so the full screen opens; Y and a key run a demo
# "backup" that only prints what it would do.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. "$root/tools/packages.sh"
kv_need_packages build
cmake --preset programs >/dev/null
cmake --build --preset programs -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
demo="$root/build/demo"
mkdir -p "$demo"
cat > "$demo/backup" <<'SCRIPT'
#!/bin/sh
echo "Demo backup: this is where your backup program would copy your files."
sleep 1
echo "Done."
SCRIPT
chmod +x "$demo/backup"
# kvconfig takes the program by its host path and stores its DOS name.
rm -f "$demo/demo.kvc"
"$root/build/app/kvconfig" "$demo/demo.kvc" --command "$demo/backup" --cycles 3 --days 7 >/dev/null
exec "$root/build/app/kelvane" "$demo/demo.kvc"
