# shellcheck shell=sh
# shellcheck disable=SC2154  # the helpers it sources set its variables (html_to, label_to, ...)
# Sourced by the router page's sections (never run on its own): the rows
# that add a host or a group and remove one, at the end of the section's
# table. hosts_rows cli: a host (number, address, name, device, limits);
# hosts_rows ser: a group (number, name, kind and ports, limits). What they
# send is saved by hosts_do.sh.

# hosts_options KIND: an option for every host (KIND host: numbers up to 254)
# or group (KIND group: above 255) of ALL, with its name.
hosts_options() {
  setting_to _hall ALL
  for _hn in $_hall; do
    is_number "$_hn" && [ ${#_hn} -le 3 ] || continue
    if [ "$1" = host ]; then [ "$_hn" -le 254 ] || continue; else [ "$_hn" -gt 255 ] || continue; fi
    host_name_to _hname "$_hn"
    html_to _hname "$_hname"
    printf '<option value="%s">%s %s</option>' "$_hn" "$_hn" "$_hname"
  done
}

# hosts_label VAR KEY DEFAULT: VAR becomes the label KEY (or DEFAULT),
# escaped for the page.
hosts_label() {
  label_to "$1" "$2" "$3"
  eval "html_to \"\$1\" \"\$$1\""
}

# hosts_input NAME SIZE LABEL-KEY DEFAULT [ATTRIBUTES]: a text field of these
# rows; its label names it in the page's checks and the server's answers.
hosts_input() {
  hosts_label _hil "$3" "$4"
  printf '<input type=text class=input name=%s size=%s maxlength=%s data-label="%s"%s>' \
    "$1" "$2" "${6:-32}" "$_hil" "${5:-}"
}

hosts_rows() {
  if [ "$1" = cli ]; then
    hosts_label _hr _HOST_ADD 'Add a host'
    printf '<tr class=table11><td colspan=5 align=left><b>%s</b></td></tr>\n' "$_hr"
    hosts_label _hr _HOST_NR_HELP 'number 1-254; empty: the last number of the address'
    printf '<tr class=table11><td>'
    hosts_input newnr 3 _HOST_NR_F 'Number of the new host' " title=\"$_hr\"" 3
    printf '</td><td>'
    hosts_input newaddr 15 _HOST_ADDR_F 'Address of the new host' '' 15
    printf '</td><td>'
    hosts_input newname 20 _HOST_NAME_F 'Name of the new host'
    printf '</td><td>'
    hosts_input newin 10 _HOST_IN_F 'Limit down of the new host' ' placeholder="10"' 30
    printf '</td><td>'
    hosts_input newout 10 _HOST_OUT_F 'Limit up of the new host' ' placeholder="5"' 30
    printf '</td></tr>\n'
    hosts_label _hr _HOST_DEV device
    setting_to _hd OURDEV
    html_to _hd "$_hd"
    printf '<tr class=table11><td colspan=5 align=left>%s <select class=sele name=newdev><option value="">%s</option>' "$_hr" "$_hd"
    setting_to _hds LANDEV
    for _hd in $_hds; do
      is_device "$_hd" && printf '<option value="%s">%s</option>' "$_hd" "$_hd"
    done
    printf '</select></td></tr>\n'
    hosts_label _hr _HOST_DEL 'Remove host'
    printf '<tr class=table11><td colspan=5 align=left><b>%s</b> <select class=sele name=delhost><option value="" selected>-</option>' "$_hr"
    hosts_options host
    printf '</select></td></tr>\n'
  else
    hosts_label _hr _GROUP_ADD 'Add a group'
    printf '<tr class=table11><td colspan=3 align=left><b>%s</b></td></tr>\n' "$_hr"
    hosts_label _hr _GROUP_NR_HELP 'number 258-590; empty: the first free one from 300'
    printf '<tr class=table11><td>'
    hosts_input newgroup 3 _GROUP_NR_F 'Number of the new group' " title=\"$_hr\"" 3
    printf ' '
    hosts_input newgname 16 _GROUP_NAME_F 'Name of the new group'
    hosts_label _hr _SER_CLIENT 'client ports'
    hosts_label _hr2 _SER_SERVER 'server ports'
    printf '</td><td><select class=sele name=newkind><option value="c">%s</option><option value="s">%s</option></select></td><td>' "$_hr" "$_hr2"
    hosts_input newports 40 _GROUP_PORTS_F 'Ports of the new group' '' 1000
    printf '</td></tr>\n'
    hosts_label _hr _CLI_IN 'limit down'
    printf '<tr class=table11><td colspan=3 align=left>%s ' "$_hr"
    hosts_input newgin 10 _GROUP_IN_F 'Limit down of the new group' '' 30
    hosts_label _hr _CLI_OUT 'limit up'
    printf ' %s ' "$_hr"
    hosts_input newgout 10 _GROUP_OUT_F 'Limit up of the new group' '' 30
    printf '</td></tr>\n'
    hosts_label _hr _GROUP_DEL 'Remove group'
    printf '<tr class=table11><td colspan=3 align=left><b>%s</b> <select class=sele name=delgroup><option value="" selected>-</option>' "$_hr"
    hosts_options group
    printf '</select></td></tr>\n'
  fi
}
