// The application's start, caught where it raises (app_start.h).
#include "bgi/cocoa/app_start.h"

#import <AppKit/AppKit.h>
#include <stdio.h>

// The program reads no arguments, but GNUstep's application takes each as a file to open and
// loads image readers for it (ImageMagick's, for seconds): the delegate says it opened them.
@interface BGIAppDelegate : NSObject
@end

@implementation BGIAppDelegate
- (BOOL)application:(NSApplication*)app openFile:(NSString*)file
{
    (void)app;
    (void)file;
    return YES;
}
- (void)application:(NSApplication*)app openFiles:(NSArray*)files
{
    (void)files;
    [app replyToOpenOrPrint:NSApplicationDelegateReplySuccess];
}
- (BOOL)applicationShouldOpenUntitledFile:(NSApplication*)app
{
    (void)app;
    return NO;
}
@end

int bgi_start_application(char* why, size_t n)
{
    int ok = 1;
    @try {
        [NSApplication sharedApplication];
        [NSApp setDelegate:[[BGIAppDelegate alloc] init]];  // for the process's life
#if !defined(GNUSTEP)
        // A program started from a terminal, not as a bundle, gets a Dock icon and menu bar too.
        [NSApp setActivationPolicy:NSApplicationActivationPolicyRegular];
#endif
        [NSApp finishLaunching];
    } @catch (NSException* e) {
        const char* reason = [[e reason] UTF8String];
        snprintf(why, n, "%s", reason ? reason : "no reason given");
        ok = 0;
    }
    return ok;
}
