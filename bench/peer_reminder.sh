#!/bin/sh
# The yardstick for bench/run.sh: the backup reminder a user would write in a
# few lines of shell instead of installing Kelvane. It keeps the date of the
# last backup in a stamp file (one line, YYYY-MM-DD), makes the same due test
# (a count equal to the limit is still within it; limit 0 reminds always) and
# writes the same kind of two-line note. It asks `date` for today once and
# does the calendar arithmetic in the shell, as a careful author would.
#
#   peer_reminder.sh STAMP [LIMIT]    exit 0 within the limit, 1 when due
stamp=${1:?usage: peer_reminder.sh STAMP [LIMIT]}
limit=${2:-7}

# Days since 1970-01-01 of the Gregorian date $1-$2-$3, in $daynum.
day_number() {
  y=$1 m=${2#0} d=${3#0}
  [ "$m" -le 2 ] && y=$((y - 1))
  era=$((y / 400))
  yoe=$((y - era * 400))
  doy=$(((153 * ((m + 9) % 12) + 2) / 5 + d - 1))
  daynum=$((era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468))
}

IFS=- read -r ly lm ld < "$stamp" || { echo "Can't read $stamp" >&2; exit 3; }
day_number "$ly" "$lm" "$ld"
last=$daynum
# shellcheck disable=SC2046 # the three fields are meant to split
set -- $(date '+%Y %m %d')
day_number "$1" "$2" "$3"
days=$((daynum - last))
[ "$days" -lt 0 ] && days=0
unit=days
[ "$days" -eq 1 ] && unit=day

if [ "$limit" -ne 0 ] && [ "$days" -le "$limit" ]; then
  echo "  $days $unit since the last backup, within the $limit day limit."
  echo "  Write the date into $stamp after each backup."
  echo
  exit 0
fi
echo "  $days $unit since the last backup: a backup is due (limit $limit days)."
exit 1
