# Endpoint tables: netlink socket diagnostics, the /proc/net reader, the
# socket-to-process join. Paths are relative to this folder.
set(VANTRO_LINUX_TABLE_SOURCES
  Endpoint.cpp
  InetDiagParse.cpp
  Netlink.cpp
  ProcNet.cpp
  SocketOwners.cpp
  Tables.cpp)
