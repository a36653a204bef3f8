#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# msmtp, the peer the component is measured against, through the private
# Dovecot of scripts/dovecot-test-server: every mechanism over STARTTLS and
# over implicit TLS delivers into the Postfix Maildir behind it, and the
# refusals (wrong password, expired and unknown token, a certificate of
# another CA, a login before STARTTLS) deliver nothing. It also proves the
# fixture: Dovecot's logins, the OAuth server's tokens and the relay.
# Given the path of ostrel-vorbel-send, runs the same cases through it in
# msmtp's place (its options translated), and a client key under a
# passphrase besides. Reads the OV_DOVECOT_*, OV_OAUTH_* and OV_MAILDIR
# variables of the fixtures.
set -uo pipefail

ours=${1:-}
program=${ours:+${ours##*/}}
program=${program:-msmtp}

failures=0
count=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

for v in OV_DOVECOT_HOST OV_DOVECOT_SUBMISSION_PORT OV_DOVECOT_TLS_PORT OV_DOVECOT_CA_FILE OV_OAUTH_URL OV_MAILDIR; do
    [[ -n ${!v:-} ]] || { echo "$v is not set: run through ctest (fixtures postfix and dovecot)" >&2; exit 1; }
done
if [[ -z $ours ]]; then
    command -v msmtp >/dev/null || { echo "msmtp is not installed (scripts/install-deps)" >&2; exit 1; }
else
    [[ -x $ours ]] || { echo "$ours is not a program" >&2; exit 1; }
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: >"$work/settings.ini"

# ostrel-vorbel-send with msmtp's options of the cases: host and port,
# $4 (msmtp's --tls-starttls) as --security, the rest one by one.
ours_send() {
    local port=$1 starttls=$2
    shift 2
    local security=tls
    [[ $starttls == on ]] && security=starttls
    local args=()
    for o in "$@"; do
        case $o in
        --tls=off) security=none ;;
        --auth=*) args+=(--auth "${o#--auth=}") ;;
        --user=*) args+=(--user "${o#--user=}") ;;
        --passwordeval=*) args+=(--password-command "${o#--passwordeval=}") ;;
        --tls-cert-file=*) args+=(--client-cert "${o#--tls-cert-file=}") ;;
        --tls-key-file=*) args+=(--client-key "${o#--tls-key-file=}") ;;
        *) echo "no translation for $o" >&2; return 2 ;;
        esac
    done
    timeout 60 "$ours" --config "$work/settings.ini" --host "$OV_DOVECOT_HOST" --port "$port" --security "$security" \
        --ca-file "$OV_DOVECOT_CA_FILE" -f sender@example.org "${args[@]}" rcpt@example.org
}

# A token of the OAuth server for user $1, minted without a browser.
token() {
    /usr/bin/python3 -c 'import json, sys, urllib.request
print(json.load(urllib.request.urlopen(sys.argv[1] + "/test/token?user=" + sys.argv[2]))[sys.argv[3]])' \
        "$OV_OAUTH_URL" "$1" "${2:-access_token}"
}

# Waits (without sleeping blindly) until the Maildir holds a message whose
# subject is $1; Postfix delivers a moment after Dovecot's 250.
delivered() {
    local i
    for i in $(seq 1 200); do
        grep -rlqF "Subject: $1" "$OV_MAILDIR/new" 2>/dev/null && return 0
        inotifywait -qq -t 1 -e moved_to -e create "$OV_MAILDIR/new" 2>/dev/null
    done
    return 1
}

# send EXPECT NAME PORT STARTTLS MSMTP-OPTIONS...: EXPECT is "ok" or "refused".
send() {
    local expect=$1 name=$2 port=$3 starttls=$4
    shift 4
    local subject
    subject="msmtp $name $(date +%s%N)"
    count=$((count + 1))
    local rc
    if [[ -n $ours ]]; then
        printf 'From: sender@example.org\nTo: rcpt@example.org\nSubject: %s\n\nbody of %s\n' "$subject" "$name" |
            ours_send "$port" "$starttls" "$@" >"$work/out" 2>&1
        rc=$?
    else
        printf 'From: sender@example.org\nTo: rcpt@example.org\nSubject: %s\n\nbody of %s\n' "$subject" "$name" |
            timeout 60 msmtp --host="$OV_DOVECOT_HOST" --port="$port" --tls=on --tls-starttls="$starttls" \
                --tls-trust-file="$OV_DOVECOT_CA_FILE" --from=sender@example.org "$@" rcpt@example.org \
                >"$work/out" 2>&1
        rc=$?
    fi
    if [[ $expect == ok ]]; then
        ((rc == 0)) || { fail "$name: $program exit $rc: $(cat "$work/out")"; return; }
        delivered "$subject" || fail "$name: not delivered"
    else
        ((rc != 0)) || fail "$name: $program logged in although it should be refused"
        grep -rlqF "Subject: $subject" "$OV_MAILDIR/new" 2>/dev/null && fail "$name: delivered although refused"
        [[ -z ${REFUSAL:-} ]] || grep -qF -- "$REFUSAL" "$work/out" ||
            fail "$name: expected '$REFUSAL' in: $(cat "$work/out")"
    fi
}

user=$OV_DOVECOT_USER
access=$(token "$user")
for tls in starttls:"$OV_DOVECOT_SUBMISSION_PORT":on implicit:"$OV_DOVECOT_TLS_PORT":off; do
    IFS=: read -r kind port starttls <<<"$tls"
    for m in plain login scram-sha-1 scram-sha-256; do
        send ok "$m/$kind" "$port" "$starttls" --auth="$m" --user="$user" --passwordeval="echo $OV_DOVECOT_PASSWORD"
        send ok "$m/$kind/utf8" "$port" "$starttls" --auth="$m" --user="$OV_DOVECOT_UTF8_USER" \
            --passwordeval="printf '%s\n' '$OV_DOVECOT_UTF8_PASSWORD'"
    done
    for m in oauthbearer xoauth2; do
        send ok "$m/$kind" "$port" "$starttls" --auth="$m" --user="$user" --passwordeval="echo $access"
    done
    # msmtp sends its user name as the authorization identity; without one
    # it answers Dovecot's empty challenge with "=", which Dovecot refuses.
    send ok "external/$kind" "$port" "$starttls" --auth=external --user="$user" \
        --tls-cert-file="$OV_DOVECOT_CLIENT_CERT" --tls-key-file="$OV_DOVECOT_CLIENT_KEY"
    if [[ -n $ours ]]; then
        # Without a user: the certificate alone says who logs in.
        send ok "external/$kind/no user" "$port" "$starttls" --auth=external \
            --tls-cert-file="$OV_DOVECOT_CLIENT_CERT" --tls-key-file="$OV_DOVECOT_CLIENT_KEY"
        # The key's passphrase comes the way a password does.
        send ok "external/$kind/encrypted key" "$port" "$starttls" --auth=external \
            --passwordeval="echo $OV_DOVECOT_CLIENT_KEY_PASSPHRASE" \
            --tls-cert-file="$OV_DOVECOT_CLIENT_CERT" --tls-key-file="$OV_DOVECOT_CLIENT_KEY_ENCRYPTED"
    fi
done

port=$OV_DOVECOT_SUBMISSION_PORT
REFUSAL="535" send refused "wrong password" "$port" on --auth=scram-sha-256 --user="$user" \
    --passwordeval="echo not-the-password"
REFUSAL="535" send refused "wrong password/plain" "$port" on --auth=plain --user="$user" \
    --passwordeval="echo not-the-password"
expired=$(token "$user")
/usr/bin/python3 -c 'import sys, urllib.request
urllib.request.urlopen(urllib.request.Request(sys.argv[1] + "/test/expire?token=" + sys.argv[2], method="POST"))' \
    "$OV_OAUTH_URL" "$expired"
for m in oauthbearer xoauth2; do
    REFUSAL="535" send refused "$m expired token" "$port" on --auth="$m" --user="$user" \
        --passwordeval="echo $expired"
    REFUSAL="535" send refused "$m unknown token" "$port" on --auth="$m" --user="$user" \
        --passwordeval="echo ova-unknown-token"
done
REFUSAL="" send refused "external, another CA" "$port" on --auth=external --user="$user" \
    --tls-cert-file="$OV_DOVECOT_STRANGER_CERT" --tls-key-file="$OV_DOVECOT_STRANGER_KEY"
# No TLS, no login: the server does not offer AUTH before STARTTLS.
REFUSAL="" send refused "plain without TLS" "$port" off --tls=off --auth=plain --user="$user" \
    --passwordeval="echo $OV_DOVECOT_PASSWORD"

echo "$((count - failures)) passed, $failures failed"
((failures == 0))
