# Processes, the snapshot and version information from the package database.
set(VANTRO_LINUX_PROCESS_SOURCES)
