/* The stub's resource and control ids: one list for launcher.rc, the dialogs'
   code and the builder, which replaces the icon, the manifest and the version
   information of a media file by these ids. Plain macros, so that the resource
   compiler reads them too. */
#ifndef LAUNCHER_RESOURCE_IDS_H
#define LAUNCHER_RESOURCE_IDS_H

/* Resources. */
#define RES_MANIFEST 1            /* RT_MANIFEST: the process's own manifest */
#define RES_VERSION_INFO 1        /* RT_VERSION: written by the builder only */
#define RES_PREPARATION_DIALOG 103
#define RES_LOCATE_DIALOG 104
#define RES_PRODUCT_ICON 1001     /* RT_GROUP_ICON: window class, both dialogs, Explorer */

/* Controls of the two dialogs. */
#define CTL_PROGRESS 1001         /* preparation dialog: progress bar */
#define CTL_DOWNLOAD_STATUS 1002  /* preparation dialog: hidden download status line */
#define CTL_MESSAGE 1003          /* both dialogs: the message */
#define CTL_DOWNLOAD 1004         /* locate dialog: Download */
#define CTL_LOCATE 1005           /* locate dialog: Locate */

#endif
