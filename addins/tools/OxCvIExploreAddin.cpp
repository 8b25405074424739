// The browser extension's native-messaging host. "--register" and
// "--unregister" write and remove its manifests for the user's browsers.
#include "OxUCvIExploreAddin.h"

int main(int argc, char* argv[])
{
    return NativeHostMain(argc, argv, CvIExploreHostSpec(), OxCvIExploreFrameLimit, HandleIExploreMessage);
}
