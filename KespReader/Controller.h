// The application's controller on macOS: made when the application starts, and its delegate.
#import <Cocoa/Cocoa.h>

@interface Controller : NSObject <NSApplicationDelegate>
// Starts the server of the bundle and opens the site in the browser.
- (void)awakeFromNib;
// Interrupts the server; the application may always terminate.
- (NSApplicationTerminateReply)applicationShouldTerminate:(NSApplication*)sender;
@end
