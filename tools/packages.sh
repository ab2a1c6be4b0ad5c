# Sourced by the scripts: kv_need_packages GROUP... installs the packages of
# tools/packages.txt for those groups (build, test) that are missing, as root
# or through sudo. Ends the script when they cannot be installed.

kv_packages_file="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/packages.txt"

# The packages of the given groups, one a line.
kv_packages() {
  local groups=" $* "
  awk -v groups="$groups" '!/^#/ && NF >= 2 && index(groups, " " $2 " ") { print $1 }' "$kv_packages_file"
}

kv_need_packages() {
  local missing=() p
  for p in $(kv_packages "$@"); do
    dpkg-query -W -f '${Status}\n' "$p" 2>/dev/null | grep -q ' installed$' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null; then
      sudo_cmd=(sudo)
    else
      echo "Missing Debian packages: ${missing[*]}; install them as root (apt-get install ${missing[*]})." >&2
      exit 1
    fi
  fi
  echo "Installing ${missing[*]}"
  # A log of this run's own: a fixed name may be another user's file, and a
  # redirection that fails would let the script go on without the packages.
  local log
  log=$(mktemp "${TMPDIR:-/tmp}/kelvane-apt.XXXXXX") || exit 1
  if ! "${sudo_cmd[@]}" apt-get update -qq >>"$log" 2>&1 ||
     ! "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
         "${missing[@]}" >>"$log" 2>&1; then
    tail -n 20 "$log" >&2
    echo "Could not install the Debian packages: ${missing[*]}; install them by hand (apt-get install ${missing[*]})." >&2
    rm -f "$log"
    exit 1
  fi
  rm -f "$log"
}
