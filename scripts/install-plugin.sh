#!/bin/sh
# Installs the built plug-in where Linux VST 2 hosts look for it, for the user who runs the
# host, and says where.
#
#   scripts/install-plugin.sh build/Punchwright.so
#
# The folder: the first of $LXVST_PATH (Ardour reads it before its own list), else the first
# of $VST_PATH (read by most other hosts), each a list split on colons only, so a folder may
# hold spaces. Without either, the file goes into ~/.vst (the default of Bitwig, REAPER,
# Renoise, Qtractor and Carla) with a link to it in ~/.lxvst (the default user folder of
# Ardour and Carla), so that every host finds one file.
#
# Run through sudo, it installs for the user who ran sudo; run as root itself, for root.
# It copies only: the build it installs from is not touched, so a user may install what
# root built.
set -eu

plugin=${1:?usage: scripts/install-plugin.sh PLUGIN.so}
if [ ! -f "$plugin" ]; then
    echo "install: no plug-in at '$plugin': run 'make' first" >&2
    exit 1
fi
name=$(basename "$plugin")

home=$HOME
owner=
if [ "$(id -u)" = 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
    home=$(getent passwd "$SUDO_USER" | cut -d: -f6)
    owner=$SUDO_USER
fi

# The first folder a colon-separated list names.
first_folder() {
    rest=$1
    while [ -n "$rest" ]; do
        entry=${rest%%:*}
        if [ -n "$entry" ]; then
            printf '%s\n' "$entry"
            return
        fi
        case $rest in *:*) rest=${rest#*:} ;; *) rest= ;; esac
    done
}

# Makes folder (and its missing parents) for the user.
make_folder() {
    mkdir -p "$1"
    if [ -n "$owner" ]; then chown "$owner:" "$1"; fi
}

# Copies the plug-in into folder under a temporary name and renames it into place, so that
# a host scanning meanwhile never loads half a file.
place() {
    make_folder "$1"
    tmp="$1/.$name.install-$$"
    cp "$plugin" "$tmp"
    chmod 755 "$tmp"
    if [ -n "$owner" ]; then chown "$owner:" "$tmp"; fi
    mv -f "$tmp" "$1/$name"
}

folder=
variable=
if [ -n "${LXVST_PATH:-}" ]; then
    folder=$(first_folder "$LXVST_PATH")
    variable=LXVST_PATH
fi
if [ -z "$folder" ] && [ -n "${VST_PATH:-}" ]; then
    folder=$(first_folder "$VST_PATH")
    variable=VST_PATH
fi

if [ -n "$folder" ]; then
    place "$folder"
    echo "Installed $folder/$name (the first folder of \$$variable)"
else
    place "$home/.vst"
    make_folder "$home/.lxvst"
    ln -sfn "$home/.vst/$name" "$home/.lxvst/$name"
    if [ -n "$owner" ]; then chown -h "$owner:" "$home/.lxvst/$name"; fi
    echo "Installed $home/.vst/$name, linked from $home/.lxvst/$name: the folders Linux VST 2 hosts search by default"
fi
if [ "$(id -u)" = 0 ] && [ -z "$owner" ]; then
    echo "Installed for root: a host run by another user looks in that user's folders; run 'make install' as that user (or through sudo)"
fi
echo "Rescan plug-ins in the host to see Punchwright."
