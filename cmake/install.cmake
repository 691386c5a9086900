# Install layout of the appliance and its Debian package.
#
#   ${prefix}/lib/lanshaper/           the generators under both their names, the
#                                      appliance commands (lanshaper-apply, ...)
#   ${prefix}/sbin/lanshaper-apply     link to the above
#   /ips/tc, /ips/iptables             the adapters every generator and script calls
#   /var/lib/lanshaper/www/            the web root: page programs as NAME.wy and
#                                      everything of appliance/www
#   ${prefix}/share/lanshaper/defaults the default settings (ips/, ip2/, www/), copied
#                                      into place by the package only where none exist
#   ${prefix}/lib/systemd/system/      lanshaper.service, the apply service's socket
#                                      and its per-request unit, the graph collector's timer
#   /etc/lighttpd/conf-available/      the admin site on its own port
#
# /ips and the web root are fixed paths of the appliance, so they stay absolute
# (DESTDIR still applies); everything else follows CMAKE_INSTALL_PREFIX.
#
# The units, the site and the setup script name the programs' directory: they
# are written at install time, for the prefix installed to. An appliance
# installs under /usr, the default here and the package's prefix.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /usr CACHE PATH "Install prefix" FORCE)
endif()
set(LS_WWWDIR /var/lib/lanshaper/www)
set(LS_AUTHFILE /var/lib/lanshaper/auth/htdigest)
set(LS_SITE_PORT 8441)
# The site runs only the shipped pages: the page programs (the host list bar
# under its two names too) and the web root's own .wy scripts, as one regular
# expression over request paths.
set(ls_page_names ${LS_PAGE_TARGETS} web-hostlist-in web-hostlist-out)
file(GLOB ls_shipped_wy RELATIVE ${CMAKE_SOURCE_DIR}/appliance/www ${CMAKE_SOURCE_DIR}/appliance/www/*.wy)
foreach(f ${ls_shipped_wy})
  string(REGEX REPLACE "\\.wy$" "" f ${f})
  list(APPEND ls_page_names ${f})
endforeach()
list(REMOVE_DUPLICATES ls_page_names)
list(SORT ls_page_names)
string(JOIN "|" LS_PAGES_RE ${ls_page_names})
set(LS_PAGES_RE "^/(${LS_PAGES_RE})\\.wy$")

# ls_install_configured(SOURCE DESTINATION [PROGRAM]): installs SOURCE with its
# @LS_LIBDIR@, @LS_DATADIR@, @LS_WWWDIR@, @LS_AUTHFILE@, @LS_SITE_PORT@ and @LS_PAGES_RE@
# filled in; a relative DESTINATION is under the install prefix.
function(ls_install_configured src dest)
  get_filename_component(name ${src} NAME)
  set(mode "OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ")
  if(ARGN)
    set(mode "${mode} OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE")
  endif()
  if(NOT IS_ABSOLUTE ${dest})
    set(dest "\${CMAKE_INSTALL_PREFIX}/${dest}")
  endif()
  install(CODE "
    set(LS_LIBDIR \"\${CMAKE_INSTALL_PREFIX}/lib/lanshaper\")
    set(LS_DATADIR \"\${CMAKE_INSTALL_PREFIX}/share/lanshaper\")
    set(LS_WWWDIR \"${LS_WWWDIR}\")
    set(LS_AUTHFILE \"${LS_AUTHFILE}\")
    set(LS_SITE_PORT \"${LS_SITE_PORT}\")
    set(LS_PAGES_RE [==[${LS_PAGES_RE}]==])
    set(out \"\$ENV{DESTDIR}${dest}/${name}\")
    message(STATUS \"Installing: \${out}\")
    configure_file(\"${src}\" \"\${out}\" @ONLY)
    file(CHMOD \"\${out}\" PERMISSIONS ${mode})")
endfunction()

set(ls_gen ${CMAKE_BINARY_DIR}/install-gen)
file(MAKE_DIRECTORY ${ls_gen})

# The generators, with their second names: copies made beside them in bin/,
# installed as files of their own so that argv[0] carries the name.
set(ls_generators strfilter portfwd shaper-hfsc shaper-htb shaper-cbq)
foreach(t ${ls_generators})
  if(TARGET ${t})
    install(PROGRAMS $<TARGET_FILE:${t}> DESTINATION lib/lanshaper)
  endif()
endforeach()
foreach(d hfsc htb cbq)
  if(TARGET shaper-${d})
    install(PROGRAMS ${CMAKE_BINARY_DIR}/bin/.shaper-${d}.out DESTINATION lib/lanshaper)
  endif()
endforeach()

# The appliance commands, as many as there are.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/appliance/bin/ DESTINATION lib/lanshaper
  USE_SOURCE_PERMISSIONS FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The rules of the stored values: the pages source them from the web root,
# the apply service (which trusts no file www-data may write) this copy of
# the same file, beside itself.
install(FILES ${CMAKE_SOURCE_DIR}/appliance/www/rules.sh DESTINATION lib/lanshaper RENAME lanshaper-rules.sh)
# The kernel modules the shaping needs, loaded at boot (the apply may not load
# modules itself).
install(FILES ${CMAKE_SOURCE_DIR}/appliance/modules-load/lanshaper.conf DESTINATION /usr/lib/modules-load.d)
# The commands an administrator runs by name, on the PATH.
foreach(c lanshaper-apply lanshaper-kernel-check)
  file(CREATE_LINK ../lib/lanshaper/${c} ${ls_gen}/${c} SYMBOLIC)
  install(FILES ${ls_gen}/${c} DESTINATION sbin)
endforeach()

# Manual pages, the Debian copyright and changelog, lintian's overrides (with
# their reasons), compressed as Debian packages ship them.
file(GLOB ls_man ${CMAKE_SOURCE_DIR}/packaging/man/*.8)
foreach(m ${ls_man} ${CMAKE_SOURCE_DIR}/packaging/changelog)
  get_filename_component(n ${m} NAME)
  add_custom_command(OUTPUT ${ls_gen}/${n}.gz
    COMMAND gzip -9n -c ${m} > ${ls_gen}/${n}.gz DEPENDS ${m} VERBATIM)
  list(APPEND ls_gz ${ls_gen}/${n}.gz)
endforeach()
add_custom_target(docs ALL DEPENDS ${ls_gz})
add_dependencies(programs docs)
foreach(m ${ls_man})
  get_filename_component(n ${m} NAME)
  install(FILES ${ls_gen}/${n}.gz DESTINATION share/man/man8)
endforeach()
install(FILES ${ls_gen}/changelog.gz DESTINATION share/doc/lanshaper RENAME changelog.Debian.gz)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION share/doc/lanshaper)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/lintian-overrides DESTINATION share/lintian/overrides
  RENAME lanshaper)

# The adapters: the real tc, and iptables through the negation rewriter. They
# give no privilege: what changes the kernel runs in the apply service. The
# installed rewriter always runs the system's iptables, whatever the
# environment says.
install(PROGRAMS ${CMAKE_SOURCE_DIR}/packaging/ips-tc DESTINATION /ips RENAME tc)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/packaging/ips-iptables DESTINATION /ips RENAME iptables)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/packaging/ips-iptables-restore DESTINATION /ips RENAME iptables-restore)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/packaging/ips-sysctl DESTINATION /ips RENAME sysctl)
file(READ ${CMAKE_SOURCE_DIR}/scripts/ips-iptables ls_rewriter)
string(REPLACE "real=\${IPTABLES_REAL:-/usr/sbin/iptables}" "real=/usr/sbin/iptables" ls_rewriter "${ls_rewriter}")
if(NOT ls_rewriter MATCHES "\nreal=/usr/sbin/iptables\n")
  message(FATAL_ERROR "scripts/ips-iptables: the installed copy would read IPTABLES_REAL")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/scripts/ips-iptables)
file(WRITE ${ls_gen}/ips-iptables "${ls_rewriter}")
install(PROGRAMS ${ls_gen}/ips-iptables DESTINATION lib/lanshaper)
# The pages' client of the apply service.
if(TARGET lanshaper-ask)
  install(PROGRAMS $<TARGET_FILE:lanshaper-ask> DESTINATION lib/lanshaper)
endif()

# The web root: shipped files first, then the page programs under the names the
# pages link to.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/appliance/www/ DESTINATION ${LS_WWWDIR}
  USE_SOURCE_PERMISSIONS)
foreach(t ${LS_PAGE_TARGETS})
  if(TARGET ${t})
    install(PROGRAMS $<TARGET_FILE:${t}> DESTINATION ${LS_WWWDIR} RENAME ${t}.wy)
  endif()
endforeach()
if(TARGET web-hostlist)
  foreach(n web-hostlist-in web-hostlist-out)
    install(PROGRAMS ${CMAKE_BINARY_DIR}/bin/${n} DESTINATION ${LS_WWWDIR} RENAME ${n}.wy)
  endforeach()
endif()

# Default settings; the package's postinst copies each tree where none exists,
# so an administrator's settings survive every upgrade.
foreach(tree ips ip2 www)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/sample/${tree}/ DESTINATION share/lanshaper/defaults/${tree})
endforeach()
ls_install_configured(${CMAKE_SOURCE_DIR}/packaging/lanshaper-setup lib/lanshaper PROGRAM)

# Services and the web server's site.
file(GLOB ls_units ${CMAKE_SOURCE_DIR}/appliance/systemd/*.service
  ${CMAKE_SOURCE_DIR}/appliance/systemd/*.socket ${CMAKE_SOURCE_DIR}/appliance/systemd/*.timer)
foreach(u ${ls_units})
  ls_install_configured(${u} lib/systemd/system)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/appliance/systemd/lighttpd.service.d/lanshaper.conf
  DESTINATION lib/systemd/system/lighttpd.service.d)
ls_install_configured(${CMAKE_SOURCE_DIR}/appliance/lighttpd/05-lanshaper.conf
  /etc/lighttpd/conf-available)
install(FILES ${CMAKE_SOURCE_DIR}/appliance/lighttpd/lanshaper-site.conf
  DESTINATION share/lanshaper/lighttpd)
# The administrator's choices for the site (listen addresses, lighttpd's own
# default site), a configuration file of the package.
install(FILES ${CMAKE_SOURCE_DIR}/appliance/lighttpd/site DESTINATION /etc/lanshaper)
# Failed logins to the site, limited per client by fail2ban (recommended by
# the package): its filter for lighttpd's error log and the site's jail.
install(FILES ${CMAKE_SOURCE_DIR}/appliance/fail2ban/filter.d/lanshaper.conf
  DESTINATION /etc/fail2ban/filter.d)
ls_install_configured(${CMAKE_SOURCE_DIR}/appliance/fail2ban/jail.d/lanshaper.conf /etc/fail2ban/jail.d)

# Installed programs carry no debugging information when stripping is asked for
# (cmake --install --strip, and the package).
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(f strfilter portfwd shaper-hfsc shaper-htb shaper-cbq
              .shaper-hfsc.out .shaper-htb.out .shaper-cbq.out lanshaper-ask)
      set(p \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/lanshaper/\${f}\")
      if(EXISTS \"\${p}\")
        execute_process(COMMAND ${CMAKE_STRIP} --strip-unneeded \"\${p}\")
      endif()
    endforeach()
    file(GLOB pages \"\$ENV{DESTDIR}${LS_WWWDIR}/web-*.wy\")
    foreach(p \${pages})
      execute_process(COMMAND ${CMAKE_STRIP} --strip-unneeded \"\${p}\")
    endforeach()
  endif()")

# The Debian package: cpack -G DEB in the build directory, after the programs
# are built ("programs" target); installing does not build the tests first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_PACKAGE_NAME lanshaper)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(LS_MAINTAINER "Lanshaper maintainers <maintainers@lanshaper.example>" CACHE STRING
  "The Debian package's maintainer (name and mail address)")
set(CPACK_PACKAGE_CONTACT "${LS_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "router bandwidth management: per-host shaping, filters, web administration")
set(CPACK_PACKAGE_DESCRIPTION "Shapes each LAN host's traffic with HTB, HFSC or CBQ class trees, blocks
web traffic by string, forwards ports, and serves a password-protected web
administration site through lighttpd on port ${LS_SITE_PORT}. The stored
settings are applied at boot by lanshaper.service.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
# The libraries (libcgicc3, libstdc++6, libc6) come from dpkg-shlibdeps where
# it is installed (dpkg-dev), with their minimum versions.
find_program(LS_DPKG_SHLIBDEPS dpkg-shlibdeps)
# The tools the scripts run beyond Debian's essential ones (awk, flock,
# setpriv, unshare, deb-systemd-helper and the like come with every system:
# naming them is an error to Debian's checker); useradd comes with passwd.
set(ls_tools "lighttpd, iproute2, iptables, rrdtool, passwd")
if(LS_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${ls_tools}")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${ls_tools}, libcgicc3, libstdc++6")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fail2ban")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_SOURCE_DIR}/packaging/preinst
  ${CMAKE_SOURCE_DIR}/packaging/postinst
  ${CMAKE_SOURCE_DIR}/packaging/prerm
  ${CMAKE_SOURCE_DIR}/packaging/postrm
  ${CMAKE_SOURCE_DIR}/packaging/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
