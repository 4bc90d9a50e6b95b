// KespReader on macOS: the application frame around the controller.
#import <Cocoa/Cocoa.h>

#import "Controller.h"

int main(int argc, const char* argv[]) {
  @autoreleasepool {
    // The bundle carries no interface file, so the controller is made here, as one would have
    // made it, and becomes the application's delegate before the application runs.
    [NSApplication sharedApplication];
    static Controller* controller = [[Controller alloc] init];
    [NSApp setDelegate:controller];
    [controller awakeFromNib];
  }
  return NSApplicationMain(argc, argv);
}
