// Renders one set of screen pictures so a person can look them over:
//   marlune-ui-pictures gallery|locations|screens|settings|help|signin-speedtest|focus [OUT_DIR]
#include <cstdio>
#include <cstring>
#include <vector>

#include "pictures.h"

int main(int argc, char** argv) {
  struct Mode {
    const char* name;
    int (*run)(int, char**);
  };
  const Mode modes[] = {
      {"gallery", galleryPictures},   {"locations", galleryPictures},
      {"screens", screenPictures},    {"settings", settingsPictures},
      {"help", helpPictures},         {"signin-speedtest", signInSpeedTestPictures},
      {"focus", focusPictures},
  };
  if (argc >= 2) {
    for (const Mode& mode : modes) {
      if (std::strcmp(argv[1], mode.name) != 0) continue;
      // Each set reads its folder as argv[1]; the location browser is the gallery's second set.
      static char locations[] = "locations";
      static char here[] = ".";
      const bool browser = std::strcmp(mode.name, "locations") == 0;
      std::vector<char*> args{argv[0]};
      if (argc >= 3 || browser) args.push_back(argc >= 3 ? argv[2] : here);
      if (browser) args.push_back(locations);
      args.push_back(nullptr);
      return mode.run(static_cast<int>(args.size()) - 1, args.data());
    }
  }
  std::fprintf(stderr,
               "usage: %s gallery|locations|screens|settings|help|signin-speedtest|focus [OUT_DIR]\n",
               argv[0]);
  return 2;
}
