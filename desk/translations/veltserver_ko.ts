<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko_KR">
<context>
    <name>PromptWidget</name>
    <message>
        <source>Beamdesk</source>
        <translation>Beamdesk</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Confirm</translation>
    </message>
</context>
<context>
    <name>PromptDialog</name>
    <message>
        <source>Dialog</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>用户协议</source>
        <translation>User Agreement</translation>
    </message>
    <message>
        <source>我知道了</source>
        <translation>Got it</translation>
    </message>
    <message>
        <source>Lumo Terms of Use</source>
        <translation>Lumo Terms of Use</translation>
    </message>
    <message>
        <source> and </source>
        <translation> and the </translation>
    </message>
    <message>
        <source>Privacy Policy</source>
        <translation>Privacy Policy</translation>
    </message>
    <message>
        <source> are not checked</source>
        <translation>Please read and accept the </translation>
    </message>
</context>
<context>
    <name>ToolTipWidegt</name>
    <message>
        <source>Form</source>
        <translation>Tip</translation>
    </message>
    <message>
        <source>无法识别</source>
        <translation>Cannot be identified</translation>
    </message>
</context>
<context>
    <name>USBHintWidget</name>
    <message>
        <source>USB connect</source>
        <translation>Connect with a USB cable</translation>
    </message>
    <message>
        <source>hmd info</source>
        <translation>On the headset: open Beamdesk HMD Client, connect the USB-C cable to the headset and allow USB debugging when the headset asks.</translation>
    </message>
    <message>
        <source>pc info</source>
        <translation>On the PC: plug the other end into a USB 3.0 port. Beamdesk finds the headset by itself once the cable is in.</translation>
    </message>
    <message>
        <source>confirm</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>MainWidget</name>
    <message>
        <source>Beamdesk</source>
        <translation>Beamdesk</translation>
    </message>
    <message>
        <source>setting</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>help</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>Quit Beamdesk</source>
        <translation>Quit Beamdesk</translation>
    </message>
    <message>
        <source>Quit Software</source>
        <translation>Streaming stops and SteamVR gets its other drivers back.</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>wl1</source>
        <translation>Wi-Fi 6 router, 5 GHz band</translation>
    </message>
</context>
<context>
    <name>NoviceGuideP0</name>
    <message>
        <source>Welcome to Lumo VR Beamdesk</source>
        <translation>Welcome to Lumo VR Beamdesk</translation>
    </message>
    <message>
        <source>wireless</source>
        <translation>Wireless streaming</translation>
    </message>
    <message>
        <source>wl1</source>
        <translation>Stream over your home Wi-Fi</translation>
    </message>
    <message>
        <source>wl2</source>
        <translation>PC on a network cable, headset on the router's 5 GHz Wi-Fi</translation>
    </message>
    <message>
        <source>wl3</source>
        <translation>Best with a Wi-Fi 6 router in the same room</translation>
    </message>
    <message>
        <source>startWireless</source>
        <translation>Start wireless streaming</translation>
    </message>
    <message>
        <source>tethered</source>
        <translation>Tethered streaming</translation>
    </message>
    <message>
        <source>td1</source>
        <translation>Stream over a USB cable</translation>
    </message>
    <message>
        <source>td2</source>
        <translation>A USB 3.0 cable from the headset to the PC; no router needed</translation>
    </message>
    <message>
        <source>startTethered</source>
        <translation>Start tethered streaming</translation>
    </message>
</context>
<context>
    <name>PCCheckWidget</name>
    <message>
        <source>I agree to </source>
        <translation>I agree to the </translation>
    </message>
    <message>
        <source>Lumo Terms of Use</source>
        <translation>Lumo Terms of Use</translation>
    </message>
    <message>
        <source> and </source>
        <translation> and the </translation>
    </message>
    <message>
        <source>Privacy Policy</source>
        <translation>Privacy Policy</translation>
    </message>
    <message>
        <source>detect graphics dirver</source>
        <translation>Graphics driver check</translation>
    </message>
    <message>
        <source>graphic driver version is old</source>
        <translation>Your graphics driver is old. Update it for smooth streaming.</translation>
    </message>
    <message>
        <source>ignore</source>
        <translation>Ignore</translation>
    </message>
    <message>
        <source>update</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>unidentifiable</source>
        <translation>Cannot be identified</translation>
    </message>
    <message>
        <source>unqualified</source>
        <translation>Below the minimum</translation>
    </message>
    <message>
        <source>电脑配置检测</source>
        <translation>PC check</translation>
    </message>
    <message>
        <source>系统已自动检测您的电脑配置....</source>
        <translation>Beamdesk has checked this PC against what streaming needs.</translation>
    </message>
    <message>
        <source>您的电脑配置</source>
        <translation>This PC</translation>
    </message>
    <message>
        <source>显卡</source>
        <translation>Graphics</translation>
    </message>
    <message>
        <source>CPU</source>
        <translation>Processor</translation>
    </message>
    <message>
        <source>内存</source>
        <translation>Memory</translation>
    </message>
    <message>
        <source>操作系统</source>
        <translation>System</translation>
    </message>
    <message>
        <source>最低电脑配置</source>
        <translation>Minimum</translation>
    </message>
    <message>
        <source>NVDIA GeFore GTX 970/AMD RX480 同等性能及以上</source>
        <translation>NVIDIA GeForce GTX 970 / AMD RX 480 or better</translation>
    </message>
    <message>
        <source>Intel Core i5-4950/AMD FX 8350 同等性能及以上</source>
        <translation>Intel Core i5-4590 / AMD FX 8350 or better</translation>
    </message>
    <message>
        <source>8.0GB 及以上</source>
        <translation>8 GB or more</translation>
    </message>
    <message>
        <source>Windows 10 及以上</source>
        <translation>Windows 10 or later</translation>
    </message>
    <message>
        <source>下一步</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>Sorry, only Windows10 and above operating systems are supported at present</source>
        <translation>Sorry, only Windows 10 and later are supported at present.</translation>
    </message>
    <message>
        <source>Unable to identify the graphics card model, you can try the streaming effect</source>
        <translation>The graphics card could not be identified; you can still try streaming.</translation>
    </message>
    <message>
        <source>Note that your PC configuration is low! The streaming effect may be poor</source>
        <translation>This PC is below the minimum; streaming may be poor.</translation>
    </message>
    <message>
        <source>Congratulations, your PC has strong performance and you can enjoy playing VR games</source>
        <translation>Great: this PC is strong enough to enjoy VR games.</translation>
    </message>
    <message>
        <source>Your PC is just above he passing line! Streaming effect may not be good</source>
        <translation>This PC just meets the minimum; streaming may not be smooth.</translation>
    </message>
    <message>
        <source>agreement word order</source>
        <translation>agree-first</translation>
    </message>
</context>
<context>
    <name>NoviceGuideP2</name>
    <message>
        <source>Checking SteamVR</source>
        <translation>Checking SteamVR...</translation>
    </message>
    <message>
        <source>SteamVR installed</source>
        <translation>SteamVR is installed</translation>
    </message>
    <message>
        <source>SteamVR not installed</source>
        <translation>SteamVR is not installed</translation>
    </message>
    <message>
        <source>Confirm SteamVR installed</source>
        <translation>Make sure SteamVR is installed</translation>
    </message>
    <message>
        <source>Install SteamVR</source>
        <translation>Install SteamVR</translation>
    </message>
    <message>
        <source>Installing configuration files</source>
        <translation>Installing the streaming driver...</translation>
    </message>
    <message>
        <source>Waiting to install configuration files</source>
        <translation>Waiting to install the streaming driver</translation>
    </message>
    <message>
        <source>config file installed</source>
        <translation>Streaming driver installed</translation>
    </message>
    <message>
        <source>config file install failed</source>
        <translation>The streaming driver could not be installed</translation>
    </message>
    <message>
        <source>if installed, check path and if SteamVR opened once.</source>
        <translation>If SteamVR is installed, start it once, then check again.</translation>
    </message>
    <message>
        <source>not installed, go to website</source>
        <translation>Not installed? Get SteamVR from Steam.</translation>
    </message>
    <message>
        <source>open steamvr manually.</source>
        <translation>Start SteamVR once by hand.</translation>
    </message>
    <message>
        <source>still cannot open, QQ group</source>
        <translation>Still stuck? Ask our support team.</translation>
    </message>
    <message>
        <source>Recheck</source>
        <translation>Check again</translation>
    </message>
    <message>
        <source>Reinstall</source>
        <translation>Install again</translation>
    </message>
    <message>
        <source>add white list</source>
        <translation>Let SteamVR through the firewall</translation>
    </message>
    <message>
        <source>white list warning</source>
        <translation>Without the firewall rules the headset may not reach SteamVR.</translation>
    </message>
    <message>
        <source>Did not add whitelist.</source>
        <translation>Firewall rules not added</translation>
    </message>
    <message>
        <source>Add yourself by manual url, or close firewall</source>
        <translation>Add the rules by hand, or turn the firewall off while streaming.</translation>
    </message>
    <message>
        <source>I know, next</source>
        <translation>Got it, next</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Next</translation>
    </message>
</context>
<context>
    <name>NoviceGuideP3</name>
    <message>
        <source>lbP3Title</source>
        <translation>Connect your headset</translation>
    </message>
    <message>
        <source>lbP3SubTitle</source>
        <translation>switch the connection</translation>
    </message>
    <message>
        <source>lp</source>
        <translation>Not what you use? </translation>
    </message>
    <message>
        <source>rp</source>
        <translation> </translation>
    </message>
    <message>
        <source>lbsub1_1</source>
        <translation>Step 1</translation>
    </message>
    <message>
        <source>lbsub1_2</source>
        <translation>Put on the headset and open Beamdesk HMD Client.</translation>
    </message>
    <message>
        <source>lbsub2_1</source>
        <translation>      SteamVR must have run once on this PC.</translation>
    </message>
    <message>
        <source>lbsub3_1</source>
        <translation>Step 2</translation>
    </message>
    <message>
        <source>lbsub3_2</source>
        <translation>Join the headset to the router's 5 GHz Wi-Fi.</translation>
    </message>
    <message>
        <source>lbsub3_3</source>
        <translation>The PC must be on the same network.</translation>
    </message>
    <message>
        <source>lbsub4_1</source>
        <translation>Step 2</translation>
    </message>
    <message>
        <source>lbsub4_2</source>
        <translation>Connect the headset to the PC with a USB 3.0 cable.</translation>
    </message>
    <message>
        <source>lbsub5</source>
        <translation>The headset appears here by itself.</translation>
    </message>
    <message>
        <source>lbNextImage</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>lbsub1_1_wireless</source>
        <translation>Step 1</translation>
    </message>
    <message>
        <source>lbsub1_2_wireless</source>
        <translation>Put on the headset and open Beamdesk HMD Client.</translation>
    </message>
    <message>
        <source>lbsub1_1_tethered</source>
        <translation>Step 1</translation>
    </message>
    <message>
        <source>lbsub1_2_tethered</source>
        <translation>Put on the headset, open Beamdesk HMD Client and allow USB debugging.</translation>
    </message>
    <message>
        <source>wireless Title</source>
        <translation>Wireless streaming</translation>
    </message>
    <message>
        <source>tethered Title</source>
        <translation>Tethered streaming</translation>
    </message>
    <message>
        <source>change to Tethered</source>
        <translation>Use a USB cable</translation>
    </message>
    <message>
        <source>change to Wireless</source>
        <translation>Use Wi-Fi</translation>
    </message>
</context>
<context>
    <name>EquipmentWidget</name>
    <message>
        <source>EquiTitle</source>
        <translation>Your headset</translation>
    </message>
    <message>
        <source>lbSub1_1</source>
        <translation>Step 1</translation>
    </message>
    <message>
        <source>lbSub1_2</source>
        <translation>Open Beamdesk HMD Client on the headset.</translation>
    </message>
    <message>
        <source>lbSub2_2</source>
        <translation>Step 2</translation>
    </message>
    <message>
        <source>lbSub2_3</source>
        <translation>Join the same network as this PC.</translation>
    </message>
    <message>
        <source>lbSub2_3_tethered%1</source>
        <translation>Connect the cable to %1.</translation>
    </message>
    <message>
        <source>lbSub2_4%1</source>
        <translation>PC name: %1</translation>
    </message>
    <message>
        <source>lbsub1_1_mk2</source>
        <translation>Lumo Arda 2</translation>
    </message>
    <message>
        <source>lbsub1_1_mk3</source>
        <translation>Lumo Arda 3</translation>
    </message>
    <message>
        <source>EquiPre</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>connect status</source>
        <translation>Connection</translation>
    </message>
    <message>
        <source>connect status mk2</source>
        <translation>Lumo Arda 2 connected</translation>
    </message>
    <message>
        <source>connect status mk3</source>
        <translation>Lumo Arda 3 connected</translation>
    </message>
    <message>
        <source>lp</source>
        <translation>Not what you use? </translation>
    </message>
    <message>
        <source>rp</source>
        <translation> </translation>
    </message>
    <message>
        <source>setting</source>
        <translation>Streaming settings</translation>
    </message>
    <message>
        <source>display mode title</source>
        <translation>Display</translation>
    </message>
    <message>
        <source>display mode</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>controller mode title</source>
        <translation>Controllers</translation>
    </message>
    <message>
        <source>controller mode</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>mic status title</source>
        <translation>Microphone</translation>
    </message>
    <message>
        <source>mic status</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>help</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>&lt;a href=%1&gt;blackScreen&lt;<byte value="x7"/>&gt;</source>
        <translation>&lt;a href=%1&gt;Black screen&lt;/a&gt;</translation>
    </message>
    <message>
        <source>&lt;a href=%1&gt;start game error&lt;<byte value="x7"/>&gt;</source>
        <translation>&lt;a href=%1&gt;A game does not start&lt;/a&gt;</translation>
    </message>
    <message>
        <source>&lt;a href=%1&gt;controller error&lt;<byte value="x7"/>&gt;</source>
        <translation>&lt;a href=%1&gt;Controller problems&lt;/a&gt;</translation>
    </message>
    <message>
        <source>&lt;a href=%1&gt;streaming error&lt;<byte value="x7"/>&gt;</source>
        <translation>&lt;a href=%1&gt;Streaming problems&lt;/a&gt;</translation>
    </message>
    <message>
        <source>&lt;a href=%1&gt;StreamingHelp&lt;<byte value="x7"/>&gt;</source>
        <translation>&lt;a href=%1&gt;Streaming help&lt;/a&gt;</translation>
    </message>
    <message>
        <source>&lt;a href=%1&gt;controller help&lt;<byte value="x7"/>&gt;</source>
        <translation>&lt;a href=%1&gt;Controller buttons&lt;/a&gt;</translation>
    </message>
    <message>
        <source>PC is ready</source>
        <translation>PC is ready</translation>
    </message>
    <message>
        <source>Device not connected</source>
        <translation>Headset not connected</translation>
    </message>
    <message>
        <source>device not connected</source>
        <translation>Headset not connected</translation>
    </message>
    <message>
        <source>Open Lumo VR Beamdesk HMD Client Connect to 5G wireless network Connect to the computer</source>
        <translation>Open Lumo VR Beamdesk HMD Client on the headset, join the 5 GHz Wi-Fi, and it connects to this PC. Using a cable? See &lt;a href=&quot;usb&quot;&gt;USB connection&lt;/a&gt;.</translation>
    </message>
    <message>
        <source>Controller</source>
        <translation>Controllers</translation>
    </message>
    <message>
        <source>controller connected</source>
        <translation>Controllers connected</translation>
    </message>
    <message>
        <source>controller unconnected</source>
        <translation>Controllers not connected</translation>
    </message>
    <message>
        <source>Mic</source>
        <translation>Microphone</translation>
    </message>
    <message>
        <source>Mic Hint</source>
        <translation>Use the headset's microphone on this PC</translation>
    </message>
    <message>
        <source>Lumo Arda 2</source>
        <translation>Lumo Arda 2</translation>
    </message>
    <message>
        <source>Lumo Arda 2 Eye</source>
        <translation>Lumo Arda 2 Eye</translation>
    </message>
    <message>
        <source> - battery%1%</source>
        <translation> - battery %1%</translation>
    </message>
    <message>
        <source>wireless Title</source>
        <translation>Wireless streaming</translation>
    </message>
    <message>
        <source>wireless subTitle</source>
        <translation>Use a USB cable instead</translation>
    </message>
    <message>
        <source>tethered Title</source>
        <translation>Tethered streaming</translation>
    </message>
    <message>
        <source>tethered subTitle</source>
        <translation>Use Wi-Fi instead</translation>
    </message>
    <message>
        <source>display mode standard Display</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>display mode high Display</source>
        <translation>High</translation>
    </message>
    <message>
        <source>display mode low Display</source>
        <translation>Smooth</translation>
    </message>
    <message>
        <source>controller mode standard</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>controller mode Joystick Mode</source>
        <translation>Joystick</translation>
    </message>
    <message>
        <source>controller mode TouchPad Mode</source>
        <translation>Touchpad</translation>
    </message>
    <message>
        <source>mic status open</source>
        <translation>On</translation>
    </message>
    <message>
        <source>mic status close</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>leftController - battery%1%</source>
        <translation>Left controller - battery %1%</translation>
    </message>
    <message>
        <source>rightController - battery%1%</source>
        <translation>Right controller - battery %1%</translation>
    </message>
</context>
<context>
    <name>SettingWidget</name>
    <message>
        <source>Setting</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>DisplayMode</source>
        <translation>Display quality</translation>
    </message>
    <message>
        <source>DPLow</source>
        <translation>Smooth</translation>
    </message>
    <message>
        <source>DPStandard</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>DPHigh</source>
        <translation>High</translation>
    </message>
    <message>
        <source>refresh rate</source>
        <translation>Refresh rate</translation>
    </message>
    <message>
        <source>72Hz</source>
        <translation>72 Hz</translation>
    </message>
    <message>
        <source>90Hz</source>
        <translation>90 Hz</translation>
    </message>
    <message>
        <source>ControllerMode</source>
        <translation>Controller mode</translation>
    </message>
    <message>
        <source>&lt;a href=%1&gt;goto recommended&lt;<byte value="x7"/>&gt;</source>
        <translation>&lt;a href=%1&gt;Which one suits my game?&lt;/a&gt;</translation>
    </message>
    <message>
        <source>CrelStantard</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>ControllerJoystick</source>
        <translation>Joystick</translation>
    </message>
    <message>
        <source>ControllerTouchpad</source>
        <translation>Touchpad</translation>
    </message>
    <message>
        <source>Mic</source>
        <translation>Microphone</translation>
    </message>
    <message>
        <source>Mic hint</source>
        <translation>Use the headset's microphone on this PC</translation>
    </message>
    <message>
        <source>Audio Latency</source>
        <translation>Audio latency</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>zh-cn</source>
        <translation>简体中文</translation>
    </message>
    <message>
        <source>en</source>
        <translation>English</translation>
    </message>
    <message>
        <source>ko</source>
        <translation>한국어</translation>
    </message>
    <message>
        <source>jp</source>
        <translation>日本語</translation>
    </message>
    <message>
        <source>version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>I know</source>
        <translation>Got it</translation>
    </message>
    <message>
        <source>Save settings</source>
        <translation>Settings saved</translation>
    </message>
    <message>
        <source>0.0.0.0</source>
        <translation>0.0.0.0</translation>
    </message>
    <message>
        <source>Settings will be active after restart exe and steamvr</source>
        <translation>The settings take effect after Beamdesk and SteamVR are restarted.</translation>
    </message>
    <message>
        <source>Settings will be active after restart exe</source>
        <translation>The settings take effect after Beamdesk is restarted.</translation>
    </message>
    <message>
        <source>Settings will be active after restart steamvr</source>
        <translation>The settings take effect after SteamVR is restarted.</translation>
    </message>
    <message>
        <source>Checking update</source>
        <translation>Checking for updates...</translation>
    </message>
    <message>
        <source>Update software</source>
        <translation>Update Beamdesk</translation>
    </message>
    <message>
        <source>Special version, go to website.</source>
        <translation>Special version: see the web site.</translation>
    </message>
    <message>
        <source>Unknown param error.</source>
        <translation>Update check failed: unknown parameter.</translation>
    </message>
    <message>
        <source>Already latest</source>
        <translation>Beamdesk is up to date</translation>
    </message>
    <message>
        <source>Network error.</source>
        <translation>Network error.</translation>
    </message>
    <message>
        <source>Could not check for updates</source>
        <translation>Could not check for updates</translation>
    </message>
    <message>
        <source>Settings not saved</source>
        <translation>Settings not saved</translation>
    </message>
    <message>
        <source>Could not write %1. Check that the file and its folder are writable.</source>
        <translation>Could not write %1. Check that the file and its folder are writable.</translation>
    </message>
</context>
</TS>
