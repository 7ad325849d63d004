// The user's high-contrast setting, which the dark style must not override.
#include "ui/win32/Style.h"

bool SystemHighContrast() {
  HIGHCONTRASTW contrast{};
  contrast.cbSize = sizeof(contrast);
  if (SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(contrast), &contrast, 0) == 0) {
    return false;
  }
  return (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}
