#!/bin/sh
# A small login program for the script tests: a login prompt, a password read without echo,
# then a menu until "q". Every line it reads is appended to the log file named by $1, so the
# test sees exactly what reached the host.
log=$1
printf 'Welcome to the test host\r\nlogin: '
read -r user
printf 'user=%s\n' "$user" >> "$log"
stty -echo
printf 'Password: '
read -r pass
stty echo
printf 'pass=%s\n' "$pass" >> "$log"
printf '\r\n'
if [ "$user" != kivra ] || [ "$pass" != 's3cret' ]; then
  printf 'Login incorrect\r\n'
  exit 1
fi
count=0
while :; do
  printf 'Menu: 1) status  q) quit\r\nchoice> '
  read -r choice || exit 1
  printf 'choice=%s\n' "$choice" >> "$log"
  case $choice in
    q) printf 'bye\r\n'; exit 0 ;;
    1) count=$((count + 1))
       if [ "$count" -lt 3 ]; then printf 'status OK\r\n'; else printf 'status DONE\r\n'; fi ;;
    *) printf 'unknown\r\n' ;;
  esac
done
