<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>PromptWidget</name>
    <message>
        <source>Beamdesk</source>
        <translation>Beamdesk</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>确定</translation>
    </message>
</context>
<context>
    <name>PromptDialog</name>
    <message>
        <source>Dialog</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>用户协议</source>
        <translation>用户协议</translation>
    </message>
    <message>
        <source>我知道了</source>
        <translation>我知道了</translation>
    </message>
    <message>
        <source>Lumo Terms of Use</source>
        <translation>《Lumo用户协议》</translation>
    </message>
    <message>
        <source> and </source>
        <translation>和</translation>
    </message>
    <message>
        <source>Privacy Policy</source>
        <translation>《隐私政策》</translation>
    </message>
    <message>
        <source> are not checked</source>
        <translation>未勾选</translation>
    </message>
</context>
<context>
    <name>ToolTipWidegt</name>
    <message>
        <source>Form</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>无法识别</source>
        <translation>无法识别</translation>
    </message>
</context>
<context>
    <name>USBHintWidget</name>
    <message>
        <source>USB connect</source>
        <translation>USB 有线连接</translation>
    </message>
    <message>
        <source>hmd info</source>
        <translation>在头显上：打开 Beamdesk 头显客户端，将 USB-C 数据线接到头显，并在头显提示时允许 USB 调试。</translation>
    </message>
    <message>
        <source>pc info</source>
        <translation>在电脑上：将数据线另一端插入 USB 3.0 接口。插好后 Beamdesk 会自动找到头显。</translation>
    </message>
    <message>
        <source>confirm</source>
        <translation>知道了</translation>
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
        <translation>设置</translation>
    </message>
    <message>
        <source>help</source>
        <translation>帮助</translation>
    </message>
    <message>
        <source>Quit Beamdesk</source>
        <translation>退出 Beamdesk</translation>
    </message>
    <message>
        <source>Quit Software</source>
        <translation>退出后串流将停止，SteamVR 将恢复其他驱动。</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>wl1</source>
        <translation>Wi-Fi 6 路由器，5 GHz 频段</translation>
    </message>
</context>
<context>
    <name>NoviceGuideP0</name>
    <message>
        <source>Welcome to Lumo VR Beamdesk</source>
        <translation>欢迎使用 Lumo VR Beamdesk</translation>
    </message>
    <message>
        <source>wireless</source>
        <translation>无线串流</translation>
    </message>
    <message>
        <source>wl1</source>
        <translation>通过家中的 Wi-Fi 串流</translation>
    </message>
    <message>
        <source>wl2</source>
        <translation>电脑使用网线，头显连接路由器的 5 GHz Wi-Fi</translation>
    </message>
    <message>
        <source>wl3</source>
        <translation>建议使用同一房间内的 Wi-Fi 6 路由器</translation>
    </message>
    <message>
        <source>startWireless</source>
        <translation>开始无线串流</translation>
    </message>
    <message>
        <source>tethered</source>
        <translation>有线串流</translation>
    </message>
    <message>
        <source>td1</source>
        <translation>通过 USB 数据线串流</translation>
    </message>
    <message>
        <source>td2</source>
        <translation>用 USB 3.0 数据线连接头显和电脑，无需路由器</translation>
    </message>
    <message>
        <source>startTethered</source>
        <translation>开始有线串流</translation>
    </message>
</context>
<context>
    <name>PCCheckWidget</name>
    <message>
        <source>I agree to </source>
        <translation>我已阅读并同意</translation>
    </message>
    <message>
        <source>Lumo Terms of Use</source>
        <translation>《Lumo用户协议》</translation>
    </message>
    <message>
        <source> and </source>
        <translation>和</translation>
    </message>
    <message>
        <source>Privacy Policy</source>
        <translation>《隐私政策》</translation>
    </message>
    <message>
        <source>detect graphics dirver</source>
        <translation>显卡驱动检测</translation>
    </message>
    <message>
        <source>graphic driver version is old</source>
        <translation>显卡驱动版本过旧，请更新以获得流畅的串流体验。</translation>
    </message>
    <message>
        <source>ignore</source>
        <translation>忽略</translation>
    </message>
    <message>
        <source>update</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>unidentifiable</source>
        <translation>无法识别</translation>
    </message>
    <message>
        <source>unqualified</source>
        <translation>未达到最低要求</translation>
    </message>
    <message>
        <source>电脑配置检测</source>
        <translation>电脑配置检测</translation>
    </message>
    <message>
        <source>系统已自动检测您的电脑配置....</source>
        <translation>系统已自动检测您的电脑配置。</translation>
    </message>
    <message>
        <source>您的电脑配置</source>
        <translation>您的电脑配置</translation>
    </message>
    <message>
        <source>显卡</source>
        <translation>显卡</translation>
    </message>
    <message>
        <source>CPU</source>
        <translation>CPU</translation>
    </message>
    <message>
        <source>内存</source>
        <translation>内存</translation>
    </message>
    <message>
        <source>操作系统</source>
        <translation>操作系统</translation>
    </message>
    <message>
        <source>最低电脑配置</source>
        <translation>最低电脑配置</translation>
    </message>
    <message>
        <source>NVDIA GeFore GTX 970/AMD RX480 同等性能及以上</source>
        <translation>NVIDIA GeForce GTX 970/AMD RX480 同等性能及以上</translation>
    </message>
    <message>
        <source>Intel Core i5-4950/AMD FX 8350 同等性能及以上</source>
        <translation>Intel Core i5-4590/AMD FX 8350 同等性能及以上</translation>
    </message>
    <message>
        <source>8.0GB 及以上</source>
        <translation>8.0GB 及以上</translation>
    </message>
    <message>
        <source>Windows 10 及以上</source>
        <translation>Windows 10 及以上</translation>
    </message>
    <message>
        <source>下一步</source>
        <translation>下一步</translation>
    </message>
    <message>
        <source>Sorry, only Windows10 and above operating systems are supported at present</source>
        <translation>抱歉，目前仅支持 Windows 10 及以上操作系统。</translation>
    </message>
    <message>
        <source>Unable to identify the graphics card model, you can try the streaming effect</source>
        <translation>无法识别显卡型号，您可以尝试串流效果。</translation>
    </message>
    <message>
        <source>Note that your PC configuration is low! The streaming effect may be poor</source>
        <translation>注意：您的电脑配置较低，串流效果可能不佳。</translation>
    </message>
    <message>
        <source>Congratulations, your PC has strong performance and you can enjoy playing VR games</source>
        <translation>恭喜，您的电脑性能强劲，可以畅玩 VR 游戏。</translation>
    </message>
    <message>
        <source>Your PC is just above he passing line! Streaming effect may not be good</source>
        <translation>您的电脑刚好达到最低要求，串流效果可能一般。</translation>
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
        <translation>正在检测 SteamVR...</translation>
    </message>
    <message>
        <source>SteamVR installed</source>
        <translation>已安装 SteamVR</translation>
    </message>
    <message>
        <source>SteamVR not installed</source>
        <translation>未安装 SteamVR</translation>
    </message>
    <message>
        <source>Confirm SteamVR installed</source>
        <translation>请确认已安装 SteamVR</translation>
    </message>
    <message>
        <source>Install SteamVR</source>
        <translation>安装 SteamVR</translation>
    </message>
    <message>
        <source>Installing configuration files</source>
        <translation>正在安装串流驱动...</translation>
    </message>
    <message>
        <source>Waiting to install configuration files</source>
        <translation>等待安装串流驱动</translation>
    </message>
    <message>
        <source>config file installed</source>
        <translation>串流驱动已安装</translation>
    </message>
    <message>
        <source>config file install failed</source>
        <translation>串流驱动安装失败</translation>
    </message>
    <message>
        <source>if installed, check path and if SteamVR opened once.</source>
        <translation>如已安装，请先启动一次 SteamVR 后重新检测。</translation>
    </message>
    <message>
        <source>not installed, go to website</source>
        <translation>未安装？请在 Steam 中安装 SteamVR。</translation>
    </message>
    <message>
        <source>open steamvr manually.</source>
        <translation>请手动启动一次 SteamVR。</translation>
    </message>
    <message>
        <source>still cannot open, QQ group</source>
        <translation>仍无法解决？请联系客服。</translation>
    </message>
    <message>
        <source>Recheck</source>
        <translation>重新检测</translation>
    </message>
    <message>
        <source>Reinstall</source>
        <translation>重新安装</translation>
    </message>
    <message>
        <source>add white list</source>
        <translation>将 SteamVR 加入防火墙白名单</translation>
    </message>
    <message>
        <source>white list warning</source>
        <translation>未添加白名单时，头显可能无法连接 SteamVR。</translation>
    </message>
    <message>
        <source>Did not add whitelist.</source>
        <translation>未添加防火墙白名单</translation>
    </message>
    <message>
        <source>Add yourself by manual url, or close firewall</source>
        <translation>请手动添加规则，或在串流时关闭防火墙。</translation>
    </message>
    <message>
        <source>I know, next</source>
        <translation>知道了，下一步</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>下一步</translation>
    </message>
</context>
<context>
    <name>NoviceGuideP3</name>
    <message>
        <source>lbP3Title</source>
        <translation>连接头显</translation>
    </message>
    <message>
        <source>lbP3SubTitle</source>
        <translation>切换连接方式</translation>
    </message>
    <message>
        <source>lp</source>
        <translation>不是这种方式？</translation>
    </message>
    <message>
        <source>rp</source>
        <translation> </translation>
    </message>
    <message>
        <source>lbsub1_1</source>
        <translation>第 1 步</translation>
    </message>
    <message>
        <source>lbsub1_2</source>
        <translation>戴上头显，打开 Beamdesk 头显客户端。</translation>
    </message>
    <message>
        <source>lbsub2_1</source>
        <translation>启动        SteamVR 一次。</translation>
    </message>
    <message>
        <source>lbsub3_1</source>
        <translation>第 2 步</translation>
    </message>
    <message>
        <source>lbsub3_2</source>
        <translation>将头显连接到路由器的 5 GHz Wi-Fi。</translation>
    </message>
    <message>
        <source>lbsub3_3</source>
        <translation>电脑需在同一网络中。</translation>
    </message>
    <message>
        <source>lbsub4_1</source>
        <translation>第 2 步</translation>
    </message>
    <message>
        <source>lbsub4_2</source>
        <translation>用 USB 3.0 数据线连接头显和电脑。</translation>
    </message>
    <message>
        <source>lbsub5</source>
        <translation>头显会自动出现在这里。</translation>
    </message>
    <message>
        <source>lbNextImage</source>
        <translation>下一步</translation>
    </message>
    <message>
        <source>lbsub1_1_wireless</source>
        <translation>第 1 步</translation>
    </message>
    <message>
        <source>lbsub1_2_wireless</source>
        <translation>戴上头显，打开 Beamdesk 头显客户端。</translation>
    </message>
    <message>
        <source>lbsub1_1_tethered</source>
        <translation>第 1 步</translation>
    </message>
    <message>
        <source>lbsub1_2_tethered</source>
        <translation>戴上头显，打开 Beamdesk 头显客户端并允许 USB 调试。</translation>
    </message>
    <message>
        <source>wireless Title</source>
        <translation>无线串流</translation>
    </message>
    <message>
        <source>tethered Title</source>
        <translation>有线串流</translation>
    </message>
    <message>
        <source>change to Tethered</source>
        <translation>改用有线</translation>
    </message>
    <message>
        <source>change to Wireless</source>
        <translation>改用无线</translation>
    </message>
</context>
<context>
    <name>EquipmentWidget</name>
    <message>
        <source>Port %1 (UDP) is in use by another program, so no headset can connect. Close that program: Beamdesk connects as soon as the port is free.</source>
        <translation>端口 %1（UDP）被另一个程序占用，头显无法连接。请关闭该程序：端口一空出，Beamdesk 就会连接。</translation>
    </message>
    <message>
        <source>EquiTitle</source>
        <translation>我的设备</translation>
    </message>
    <message>
        <source>lbSub1_1</source>
        <translation>第 1 步</translation>
    </message>
    <message>
        <source>lbSub1_2</source>
        <translation>在头显上打开 Beamdesk 头显客户端。</translation>
    </message>
    <message>
        <source>lbSub2_2</source>
        <translation>第 2 步</translation>
    </message>
    <message>
        <source>lbSub2_3</source>
        <translation>连接与本电脑相同的网络。</translation>
    </message>
    <message>
        <source>lbSub2_3_tethered%1</source>
        <translation>将数据线连接到 %1。</translation>
    </message>
    <message>
        <source>lbSub2_4%1</source>
        <translation>电脑名称：%1</translation>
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
        <translation>上一步</translation>
    </message>
    <message>
        <source>connect status</source>
        <translation>连接状态</translation>
    </message>
    <message>
        <source>connect status mk2</source>
        <translation>Lumo Arda 2 已连接</translation>
    </message>
    <message>
        <source>connect status mk3</source>
        <translation>Lumo Arda 3 已连接</translation>
    </message>
    <message>
        <source>lp</source>
        <translation>不是这种方式？</translation>
    </message>
    <message>
        <source>rp</source>
        <translation> </translation>
    </message>
    <message>
        <source>setting</source>
        <translation>串流设置</translation>
    </message>
    <message>
        <source>display mode title</source>
        <translation>画质</translation>
    </message>
    <message>
        <source>display mode</source>
        <translation>标准</translation>
    </message>
    <message>
        <source>controller mode title</source>
        <translation>手柄</translation>
    </message>
    <message>
        <source>controller mode</source>
        <translation>标准</translation>
    </message>
    <message>
        <source>mic status title</source>
        <translation>麦克风</translation>
    </message>
    <message>
        <source>mic status</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>help</source>
        <translation>帮助</translation>
    </message>
    <message>
        <source>&lt;a href=%1&gt;blackScreen&lt;<byte value="x7"/>&gt;</source>
        <translation>&lt;a href=%1&gt;黑屏&lt;/a&gt;</translation>
    </message>
    <message>
        <source>&lt;a href=%1&gt;start game error&lt;<byte value="x7"/>&gt;</source>
        <translation>&lt;a href=%1&gt;游戏无法启动&lt;/a&gt;</translation>
    </message>
    <message>
        <source>&lt;a href=%1&gt;controller error&lt;<byte value="x7"/>&gt;</source>
        <translation>&lt;a href=%1&gt;手柄问题&lt;/a&gt;</translation>
    </message>
    <message>
        <source>&lt;a href=%1&gt;streaming error&lt;<byte value="x7"/>&gt;</source>
        <translation>&lt;a href=%1&gt;串流问题&lt;/a&gt;</translation>
    </message>
    <message>
        <source>&lt;a href=%1&gt;StreamingHelp&lt;<byte value="x7"/>&gt;</source>
        <translation>&lt;a href=%1&gt;串流帮助&lt;/a&gt;</translation>
    </message>
    <message>
        <source>&lt;a href=%1&gt;controller help&lt;<byte value="x7"/>&gt;</source>
        <translation>&lt;a href=%1&gt;手柄按键说明&lt;/a&gt;</translation>
    </message>
    <message>
        <source>PC is ready</source>
        <translation>电脑已就绪</translation>
    </message>
    <message>
        <source>Device not connected</source>
        <translation>头显未连接</translation>
    </message>
    <message>
        <source>device not connected</source>
        <translation>头显未连接</translation>
    </message>
    <message>
        <source>Open Lumo VR Beamdesk HMD Client Connect to 5G wireless network Connect to the computer</source>
        <translation>在头显上打开 Lumo VR Beamdesk 头显客户端并连接 5 GHz Wi-Fi，即可连接本电脑。使用数据线？查看&lt;a href=&quot;usb&quot;&gt;USB 连接&lt;/a&gt;。</translation>
    </message>
    <message>
        <source>Controller</source>
        <translation>手柄</translation>
    </message>
    <message>
        <source>controller connected</source>
        <translation>手柄已连接</translation>
    </message>
    <message>
        <source>controller unconnected</source>
        <translation>手柄未连接</translation>
    </message>
    <message>
        <source>Mic</source>
        <translation>麦克风</translation>
    </message>
    <message>
        <source>Mic Hint</source>
        <translation>在电脑上使用头显麦克风</translation>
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
        <translation> - 电量 %1%</translation>
    </message>
    <message>
        <source>wireless Title</source>
        <translation>无线串流</translation>
    </message>
    <message>
        <source>wireless subTitle</source>
        <translation>改用有线连接</translation>
    </message>
    <message>
        <source>tethered Title</source>
        <translation>有线串流</translation>
    </message>
    <message>
        <source>tethered subTitle</source>
        <translation>改用无线连接</translation>
    </message>
    <message>
        <source>display mode standard Display</source>
        <translation>标准</translation>
    </message>
    <message>
        <source>display mode high Display</source>
        <translation>高清</translation>
    </message>
    <message>
        <source>display mode low Display</source>
        <translation>流畅</translation>
    </message>
    <message>
        <source>controller mode standard</source>
        <translation>标准</translation>
    </message>
    <message>
        <source>controller mode Joystick Mode</source>
        <translation>摇杆</translation>
    </message>
    <message>
        <source>controller mode TouchPad Mode</source>
        <translation>触摸板</translation>
    </message>
    <message>
        <source>mic status open</source>
        <translation>开启</translation>
    </message>
    <message>
        <source>mic status close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>leftController - battery%1%</source>
        <translation>左手柄 - 电量 %1%</translation>
    </message>
    <message>
        <source>rightController - battery%1%</source>
        <translation>右手柄 - 电量 %1%</translation>
    </message>
</context>
<context>
    <name>SettingWidget</name>
    <message>
        <source>Setting</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>DisplayMode</source>
        <translation>画质</translation>
    </message>
    <message>
        <source>DPLow</source>
        <translation>流畅</translation>
    </message>
    <message>
        <source>DPStandard</source>
        <translation>标准</translation>
    </message>
    <message>
        <source>DPHigh</source>
        <translation>高清</translation>
    </message>
    <message>
        <source>refresh rate</source>
        <translation>刷新率</translation>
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
        <translation>手柄模式</translation>
    </message>
    <message>
        <source>&lt;a href=%1&gt;goto recommended&lt;<byte value="x7"/>&gt;</source>
        <translation>&lt;a href=%1&gt;如何选择？&lt;/a&gt;</translation>
    </message>
    <message>
        <source>CrelStantard</source>
        <translation>标准</translation>
    </message>
    <message>
        <source>ControllerJoystick</source>
        <translation>摇杆</translation>
    </message>
    <message>
        <source>ControllerTouchpad</source>
        <translation>触控板</translation>
    </message>
    <message>
        <source>Mic</source>
        <translation>麦克风</translation>
    </message>
    <message>
        <source>Mic hint</source>
        <translation>在电脑上使用头显麦克风</translation>
    </message>
    <message>
        <source>Audio Latency</source>
        <translation>音频延迟</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>语言</translation>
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
        <translation>版本</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>I know</source>
        <translation>知道了</translation>
    </message>
    <message>
        <source>Save settings</source>
        <translation>设置已保存</translation>
    </message>
    <message>
        <source>0.0.0.0</source>
        <translation>0.0.0.0</translation>
    </message>
    <message>
        <source>Settings will be active after restart exe and steamvr</source>
        <translation>重启 Beamdesk 和 SteamVR 后设置生效</translation>
    </message>
    <message>
        <source>Settings will be active after restart exe</source>
        <translation>重启 Beamdesk 后设置生效</translation>
    </message>
    <message>
        <source>Settings will be active after restart steamvr</source>
        <translation>重启 SteamVR 后设置生效</translation>
    </message>
    <message>
        <source>Checking update</source>
        <translation>正在检查更新...</translation>
    </message>
    <message>
        <source>Update software</source>
        <translation>更新软件</translation>
    </message>
    <message>
        <source>Special version, go to website.</source>
        <translation>特殊版本，请前往官网。</translation>
    </message>
    <message>
        <source>Unknown param error.</source>
        <translation>未知参数错误。</translation>
    </message>
    <message>
        <source>Already latest</source>
        <translation>已是最新版本</translation>
    </message>
    <message>
        <source>Network error.</source>
        <translation>网络错误。</translation>
    </message>
    <message>
        <source>Could not check for updates</source>
        <translation>无法检查更新</translation>
    </message>
    <message>
        <source>Settings not saved</source>
        <translation>设置未保存</translation>
    </message>
    <message>
        <source>Could not write %1. Check that the file and its folder are writable.</source>
        <translation>无法写入 %1，请检查该文件及其所在文件夹是否可写。</translation>
    </message>
</context>
</TS>
