#!/bin/sh
# shellcheck disable=SC2154  # the helpers it sources set its variables (html_to, label_to, ...)
# Settings page, the rows above every section: the appliance and the buttons
# that send the section's fields to the settings apply page.
# shellcheck source-path=SCRIPTDIR/..
. ./common.sh
conf_cache_on
label_to t _SET_APPLIANCE Appliance
html_to t "$t"
label_to p _PRODUCT ""
html_to p "$p"
setting_to v QVERSION
html_to v "$v"
printf '<tr class=table11><td align=right nowrap>%s</td><td align=left nowrap><b>%s</b> &nbsp; %s</td></tr>\n' "$t" "$p" "$v"
label_to s _SET_SAVE Save
html_to s "$s"
label_to u _SET_UNDO Undo
html_to u "$u"
printf '<tr class=table11><td colspan=2 align=center nowrap>'
save_token settings
printf '<input type=submit class=button value="%s"> ' "$s"
printf '<input type=reset class=button value="%s"></td></tr>\n' "$u"
# The shaping section also shows the settings that make shaping hold on
# kernels without IMQ devices or u32 mark matching.
field_to page page
if [ "$page" = QOS ]; then
  # shellcheck source-path=SCRIPTDIR
  . ./setupall/rows.sh
  switch_row QOS_DEFAULT_CLASS _SET_QOS_DEFAULT_CLASS 'Default class' _DESC_QOS_DEFAULT_CLASS \
    'Traffic no host claims shares the band in a class of its own, held to QOS_DEFAULT_CEIL_IN / _OUT (kB/s; default: the band).'
  for key in QOS_DEFAULT_RATE_IN QOS_DEFAULT_CEIL_IN QOS_DEFAULT_RATE_OUT QOS_DEFAULT_CEIL_OUT; do
    label_to t "_SET_$key" "$key (kB/s)"
    text_row "$key" "$t" 2 1
  done
  switch_row QOS_MARK_COMPAT _SET_QOS_MARK_COMPAT 'Marks on every kernel' _DESC_QOS_MARK_COMPAT \
    'Where the kernel cannot match marks in tc, the marked hosts are sorted into their classes by the firewall.'
  switch_row QOS_SHARED_BAND _SET_QOS_SHARED_BAND 'One band for all LAN interfaces' _DESC_QOS_SHARED_BAND \
    'Downloads of all LAN interfaces together are held to the band in, not each interface alone.'
  switch_row QOS_IFB _SET_QOS_IFB 'IMQ devices on ifb' _DESC_QOS_IFB \
    'With IMQ devices on: makes ifb devices imq0 and imq1 and sends the LAN traffic through them.'
fi
