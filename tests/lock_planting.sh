#!/usr/bin/env bash
# The machine-wide lock's files against another user's plants, and the
# folders the lock uses with and without the package:
#   bash tests/lock_planting.sh LOCK_CHILD TMPFILES_ENTRY
# Root only (exit 77, a skip, otherwise). Runs in a private mount namespace
# with empty /run and /tmp of its own, so the machine's are never touched.
# There another user (uid 65534, in group lp, which may add files to the
# package's folder) plants files; then vesk_lock_child takes the
# machine-wide lock as root, as a member of lp or as a user outside it. It
# must take it, or refuse at once naming the file and why, and never follow
# a link.
set -euo pipefail
export LC_ALL=C

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: needs root (other users, a private mount namespace); CI runs as root"
  exit 77
fi
for tool in unshare setpriv timeout mount findmnt; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is missing"; exit 77; }
done
lp=$(getent group lp | cut -d: -f3)
[ -n "$lp" ] || { echo "SKIPPED: this machine has no group lp"; exit 77; }

if [ "${VESK_LOCK_NAMESPACE:-}" != private ]; then
  unshare --mount --propagation private true 2>/dev/null ||
    { echo "SKIPPED: cannot make a private mount namespace here"; exit 77; }
  exec unshare --mount --propagation private env VESK_LOCK_NAMESPACE=private \
    bash "$0" "$(realpath "$1")" "$(realpath "$2")"
fi

# The helper and the entry are copied out before /tmp is covered: the build
# may lie under it.
mount -t tmpfs -o mode=0755 vesk-run /run
mkdir -m 0755 /run/vesk-bin
install -m 0755 "$1" /run/vesk-bin/lock_child
install -m 0644 "$2" /run/vesk-bin/veskstat.conf
mount -t tmpfs -o mode=1777 vesk-tmp /tmp
[ "$(findmnt -n -o SOURCE /tmp)" = vesk-tmp ] || { echo "/tmp is not the private one"; exit 1; }

lock=/run/veskstat/VESKMUTX.lock
attacker=(setpriv --reuid=65534 --regid=65534 --groups="$lp" --inh-caps=-all --)
declare -A victims=(
  [root]=""
  [member]="setpriv --reuid=65533 --regid=65533 --groups=$lp --inh-caps=-all --"
  [other]="setpriv --reuid=65532 --regid=65532 --clear-groups --inh-caps=-all --"
)

# What root makes before the plant.
package() {
  if command -v systemd-tmpfiles >/dev/null; then
    systemd-tmpfiles --create /run/vesk-bin/veskstat.conf
  else # its two lines by hand
    local type path mode user group rest
    while read -r type path mode user group rest; do
      case $type in
      d) install -d -m "$mode" -o "$user" -g "$group" "$path" ;;
      f) install -m "$mode" -o "$user" -g "$group" /dev/null "$path" ;;
      esac
    done < <(grep -v '^#' /run/vesk-bin/veskstat.conf)
  fi
}
package_folder() { package && rm "$lock"; } # its file gone: anyone in lp may make it
foreign_folder() { install -d -m 0755 -o 65534 /run/veskstat; }
open_folder() { install -d -m 1777 /run/veskstat; }
linked_folder() { install -d -m 0755 /run/target && ln -s /run/target /run/veskstat; }
runtime_folder() { install -d -m 0700 -o 65533 /run/user/65533; }

# name | root makes | the other user plants | victim | XDG_RUNTIME_DIR | exit |
#   lock file then | text the output must hold
cases=(
  "package, root|package||root||0|$lock|took"
  "package, member of lp|package||member||0|$lock|took"
  "package, user outside lp|package||other||0|$lock|took"
  "package's file not replaced|package|rm -f $lock; ln -s /run/target $lock|member||0|$lock|took"
  "planted file|package_folder|touch $lock|root||3||veskstat: lock file $lock is not ours (owner 65534); refusing it"
  "planted private file|package_folder|install -m 0600 /dev/null $lock|member||3||veskstat: lock file $lock cannot be opened (Permission denied)"
  "planted folder|package_folder|mkdir $lock|member||3||veskstat: lock file $lock is not a regular file; refusing it"
  "planted link|package_folder|ln -s /run/target $lock|root||3||veskstat: lock file $lock is a symbolic link; refusing it"
  "planted FIFO|package_folder|mkfifo -m 0666 $lock|root||3||veskstat: lock file $lock is not a regular file; refusing it"
  "folder not root's|foreign_folder||root||3||veskstat: lock folder /run/veskstat is not ours (owner 65534); refusing it"
  "folder anyone may write|open_folder||root||3||veskstat: lock folder /run/veskstat is writable by every user; refusing it"
  "folder a link|linked_folder||root||3||veskstat: lock folder /run/veskstat is a symbolic link; refusing it"
  "no package, runtime folder|runtime_folder||member|/run/user/65533|0|/run/user/65533/veskstat/VESKMUTX.lock|took"
  "no package, no runtime folder|||member||0|/tmp/veskstat-65533/VESKMUTX.lock|took"
  "no package, runtime folder of anyone's||mkdir -m 0777 /tmp/bait|member|/tmp/bait|0|/tmp/veskstat-65533/VESKMUTX.lock|took"
  "no package, planted folder||mkdir -m 0777 /tmp/veskstat-65533|member||3||veskstat: lock folder /tmp/veskstat-65533 is not ours (owner 65534); refusing it"
  "no package, planted link||mkdir -m 0777 /tmp/bait; ln -s /tmp/bait /tmp/veskstat-65533|member||3||veskstat: lock folder /tmp/veskstat-65533 is a symbolic link; refusing it"
  "no package, planted file||touch /tmp/veskstat-65533|member||3||veskstat: lock folder /tmp/veskstat-65533 is not a folder; refusing it"
)

passed=0
failed=0
for case in "${cases[@]}"; do
  IFS='|' read -r name setup plant victim xdg exit_expected file text <<<"$case"
  rm -rf /run/veskstat /run/user /run/target
  find /tmp -mindepth 1 -delete
  [ -z "$setup" ] || "$setup"
  [ -z "$plant" ] || "${attacker[@]}" bash -c "$plant" 2>/dev/null || true
  # shellcheck disable=SC2086 # the victim's command words
  out=$(timeout -k 5 120 ${victims[$victim]} env -u XDG_RUNTIME_DIR ${xdg:+XDG_RUNTIME_DIR=$xdg} \
    /run/vesk-bin/lock_child take 'Global\VESKMUTX' 2>&1) && status=0 || status=$?
  problems=()
  ((status != 124 && status != 137)) || problems+=("it hung")
  [ "$status" = "$exit_expected" ] || problems+=("exit $status, not $exit_expected")
  grep -qF -- "$text" <<<"$out" || problems+=("no \"$text\"")
  [ -z "$file" ] || [ -f "$file" ] || problems+=("no lock file $file")
  [ ! -e /run/target ] || [ -z "$(ls -A /run/target)" ] || problems+=("followed a link to /run/target")
  [ ! -d /tmp/bait ] || [ -z "$(ls -A /tmp/bait)" ] || problems+=("wrote into /tmp/bait")
  if ((${#problems[@]} == 0)); then
    passed=$((passed + 1))
    echo "ok      $name"
  else
    failed=$((failed + 1))
    printf 'FAILED  %s: %s\n' "$name" "$(IFS=';' && echo "${problems[*]}")"
    sed 's/^/    /' <<<"$out"
  fi
done
echo "$passed passed, $failed failed"
((failed == 0))
