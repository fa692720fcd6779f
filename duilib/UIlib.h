// The DirectUI library: everything a program includes.
#pragma once

#include "duilib/UIDefine.h"
#include "duilib/UIString.h"
#include "duilib/UIRender.h"
#include "duilib/UIManager.h"
#include "duilib/UIControl.h"
#include "duilib/UIContainer.h"
#include "duilib/UICommonControls.h"
#include "duilib/UIList.h"
#include "duilib/UIWebBrowser.h"
#include "duilib/UIDlgBuilder.h"
#include "duilib/UIBase.h"
