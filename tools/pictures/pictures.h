// The picture sets of the screens, each rendered light and dark from scripted values to PNG files
// in the folder given as argv[1].
#pragma once

int galleryPictures(int argc, char** argv);
int screenPictures(int argc, char** argv);
int settingsPictures(int argc, char** argv);
int helpPictures(int argc, char** argv);
int signInSpeedTestPictures(int argc, char** argv);
int focusPictures(int argc, char** argv);
