// The Thunderbird MailExtension's native-messaging host. "--register" and
// "--unregister" write and remove its manifest for the user's Thunderbird.
#include "OxUCvThunderbirdAddon.h"

int main(int argc, char* argv[])
{
    return NativeHostMain(argc, argv, CvThunderbirdHostSpec(), OxCvThunderbirdFrameLimit, HandleThunderbirdMessage);
}
