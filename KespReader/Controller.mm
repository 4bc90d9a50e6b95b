#import "Controller.h"

#include <memory>
#include <string>

#include "KespReader/KespLauncher.h"
#include "KespReader/KespPosix.h"

namespace {

// The POSIX layer with the bundle, the home directory, the system log and the browser of Cocoa.
class TCocoaPlatform : public kesp::TKespPosixPlatform {
 public:
  TCocoaPlatform() : TKespPosixPlatform([[[NSBundle mainBundle] resourcePath] UTF8String]) {}
  std::string HomeDirectory() override { return [[@"~" stringByExpandingTildeInPath] UTF8String]; }
  void Log(const std::string& Line) override { NSLog(@"%s", Line.c_str()); }
  void OpenUrl(const std::string& Url) override {
    NSString* address = [NSString stringWithUTF8String:Url.c_str()];
    [[NSWorkspace sharedWorkspace] openURL:[NSURL URLWithString:address]];
  }
};

}  // namespace

@implementation Controller {
  // The child process running the server, with the platform it was started through.
  std::unique_ptr<TCocoaPlatform> myTask;
  std::unique_ptr<kesp::TKespController> logic;
}

- (instancetype)init {
  self = [super init];
  if (self == nil) return nil;
  myTask = std::make_unique<TCocoaPlatform>();
  logic = std::make_unique<kesp::TKespController>(*myTask);
  return self;
}

- (void)awakeFromNib {
  logic->Awake();
}

- (NSApplicationTerminateReply)applicationShouldTerminate:(NSApplication*)sender {
  (void)sender;
  logic->ShouldTerminate();
  return NSTerminateNow;
}

@end
