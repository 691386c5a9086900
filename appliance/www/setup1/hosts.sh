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

hosts_rows() {
  _hi='<input type=text class=input'
  if [ "$1" = cli ]; then
    printf '<tr class=table11><td colspan=5 align=left><b>%s</b></td></tr>\n' "$(html "$(label _HOST_ADD 'Add a host')")"
    printf '<tr class=table11><td>%s name=newnr size=3 maxlength=3 title="%s"></td>' "$_hi" "$(html "$(label _HOST_NR_HELP 'number 1-254; empty: the last number of the address')")"
    printf '<td>%s name=newaddr size=15 maxlength=15></td>' "$_hi"
    printf '<td>%s name=newname size=20 maxlength=32></td>' "$_hi"
    printf '<td>%s name=newin size=10 maxlength=30 placeholder="10"></td>' "$_hi"
    printf '<td>%s name=newout size=10 maxlength=30 placeholder="5"></td></tr>\n' "$_hi"
    printf '<tr class=table11><td colspan=5 align=left>%s <select class=sele name=newdev><option value="">%s</option>' \
      "$(html "$(label _HOST_DEV 'device')")" "$(html "$(setting OURDEV)")"
    for _hd in $(setting LANDEV); do
      is_device "$_hd" && printf '<option value="%s">%s</option>' "$_hd" "$_hd"
    done
    printf '</select></td></tr>\n'
    printf '<tr class=table11><td colspan=5 align=left><b>%s</b> <select class=sele name=delhost><option value="" selected>-</option>' \
      "$(html "$(label _HOST_DEL 'Remove host')")"
    hosts_options host
    printf '</select></td></tr>\n'
  else
    printf '<tr class=table11><td colspan=3 align=left><b>%s</b></td></tr>\n' "$(html "$(label _GROUP_ADD 'Add a group')")"
    printf '<tr class=table11><td>%s name=newgroup size=3 maxlength=3 title="%s"> %s name=newgname size=16 maxlength=32></td>' \
      "$_hi" "$(html "$(label _GROUP_NR_HELP 'number 258-590; empty: the first free one from 300')")" "$_hi"
    printf '<td><select class=sele name=newkind><option value="c">%s</option><option value="s">%s</option></select></td>' \
      "$(html "$(label _SER_CLIENT 'client ports')")" "$(html "$(label _SER_SERVER 'server ports')")"
    printf '<td>%s name=newports size=40></td></tr>\n' "$_hi"
    printf '<tr class=table11><td colspan=3 align=left>%s %s name=newgin size=10 maxlength=30> %s %s name=newgout size=10 maxlength=30></td></tr>\n' \
      "$(html "$(label _CLI_IN 'limit down')")" "$_hi" "$(html "$(label _CLI_OUT 'limit up')")" "$_hi"
    printf '<tr class=table11><td colspan=3 align=left><b>%s</b> <select class=sele name=delgroup><option value="" selected>-</option>' \
      "$(html "$(label _GROUP_DEL 'Remove group')")"
    hosts_options group
    printf '</select></td></tr>\n'
  fi
}
