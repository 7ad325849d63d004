// A version.dll that is not the system's: what someone could leave beside
// the program in a downloads folder. Its version functions find nothing, and
// it exports one name of its own so a test can tell it from the real one.
#include <windows.h>

extern "C" {

__declspec(dllexport) int VantroPlantedVersion() { return 1; }

__declspec(dllexport) DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR, LPDWORD) { return 0; }

__declspec(dllexport) BOOL WINAPI GetFileVersionInfoW(LPCWSTR, DWORD, DWORD, LPVOID) {
  return FALSE;
}

__declspec(dllexport) BOOL WINAPI VerQueryValueW(LPCVOID, LPCWSTR, LPVOID*, PUINT) { return FALSE; }

}  // extern "C"
