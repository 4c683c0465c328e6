"""The English of every text drawn into a picture, keyed by the Chinese it replaces.

common.tr() looks a text up here when the pictures are made in English (generate_all.py writes
them to resources/en/, where the game finds them in English). A Chinese text missing here stops
the English run, so no picture is left half translated."""

EN = {
    # lobby
    "萌宠连连看": "Pet Link",
    "双人对战 · MivoGame": "Two-player duels · MivoGame",
    "点击卡牌，查看萌娘图鉴": "Tap a card to see the collection",
    "退出": "Exit",
    "规则": "Rules",
    "声音开": "Sound on",
    "声音关": "Sound off",
    "开始匹配": "Find a match",
    "取消匹配": "Cancel",
    "匹配中…": "Matching…",
    "好友约战": "Friend duel",
    "返回": "Back",
    "中文": "中文",
    "账号": "Account",
    # ready-go
    "正在进入对战…": "Entering the duel…",
    "小提示：连线最多只能拐两个弯哦": "Tip: a link may turn at most twice",
    "小提示：先消掉外圈的图块，路会越走越宽": "Tip: clear the outer tiles first to open the way",
    "小提示：比对手更快消完 35 对就能获胜": "Tip: clear all 35 pairs before your rival to win",
    "准备!": "Ready!",
    "开始!": "Go!",
    # match found
    "匹配成功!": "Matched!",
    "对战即将开始…": "The duel starts soon…",
    # result
    "胜 利 !": "VICTORY!",
    "失 败": "DEFEAT",
    "经验": "EXP",
    "抽萌娘卡 · 50 Nubi": "Draw a card · 50 Nubi",
    "关注TA": "Follow",
    "已关注": "Following",
    "返回大厅": "Lobby",
    "再来一局": "Again",
    "等待对方…": "Waiting…",
    "接受再战": "Rematch",
    "对方已离开": "Friend left",
    # rules
    "我知道了": "Got it",
    "游戏规则": "How to play",
    "每局双方各有一块 7×10 的棋盘，35 对萌宠图块。":
        "Each player has a 7×10 board of 35 pairs of pet tiles.",
    "点两块相同的图块：能用不超过三条直线（最多拐两个弯）连起来、路上没有别的图块，就能消掉它们。连线可以绕到棋盘外圈。":
        "Tap two matching tiles: if up to three straight lines (two turns at most) join them "
        "with no tile in the way, they go. A link may run around the board's edge.",
    "每消一对，你的进度条就前进一格；先消完或者消得更多的一方获胜。":
        "Each pair moves your bar one step; whoever clears the board first, or clears more, wins.",
    "没有能连的图块时，棋盘会自动重新洗牌。": "When no tiles can be linked, the board reshuffles itself.",
    "随机匹配：点“开始匹配”，系统为你找一位对手。":
        "Random match: tap “Find a match” and the game finds you a rival.",
    "好友约战：在好友列表里点“约战”，好友接受后开始对战，结束后还能再来一局。":
        "Friend duel: tap “Duel” in your friends list; once your friend accepts the duel "
        "starts, and afterwards you can play again.",
    "对战赢经验和 Nubi，50 Nubi 可以抽一张萌娘卡，集齐 10 张成为收藏大师！":
        "Duels win EXP and Nubi; 50 Nubi draw a card. Collect all 10 to become a master "
        "collector!",
    # alerts and toasts
    "离开对战": "Leave the duel",
    "网络断开": "Disconnected",
    "连接超时": "Connection timed out",
    "匹配失败": "No match found",
    "对战中断": "Duel interrupted",
    "对战结束": "Duel over",
    "房间超时": "Room timed out",
    "Nubi 不足": "Not enough Nubi",
    "确 定": "OK",
    "取 消": "Cancel",
    "Nubi 不足 50，无法抽卡": "Under 50 Nubi: no card draw",
    # the account overlay and its alerts
    "我的账号": "My account",
    "关联另一台设备": "Link another device",
    "让其他设备退出登录": "Sign out other devices",
    "使 用": "Use",
    "已在别处登录": "Signed in elsewhere",
    "已退出登录": "Signed out",
    "使用关联码": "Use a link code",
    "关联码无效": "Link code refused",
    # friends
    "关闭": "Close",
    "约战": "Duel",
    "在线": "Online",
    "离线": "Offline",
    "对战中": "In a duel",
    "对战邀请": "Duel invitation",
    "邀请你来一局对战！": "invites you to a duel!",
    "等待中": "Waiting",
    "已同意": "Accepted",
    "已拒绝": "Refused",
    "正在等待好友接受邀请…": "Waiting for your friend to accept…",
    "好友拒绝了你的邀请": "Your friend refused the invitation",
    "接 受": "Accept",
    "拒 绝": "Refuse",
    "联系不上": "Unreachable",
    "无应答": "No answer",
    "稍后再试": "Try later",
    "好友现在无法接受邀请": "Your friend cannot accept it now",
    "好友没有回应你的邀请": "Your friend did not answer",
    "邀请太频繁了，请稍后再邀请": "Invited too often: try later",
    "取消邀请": "Withdraw",
    "好友撤回了邀请": "Invitation withdrawn",
    "好友列表": "Friends",
    "还没有好友哦": "No friends yet",
    "在游戏中关注对手，就能约好友一起玩": "Follow a rival in a duel to play with them later",
    # collection and card draw
    "萌娘图鉴": "Collection",
    "分享": "Share",
    "未获得": "Missing",
    "去对战赢 Nubi": "Duel to win Nubi",
    "暗色的卡牌还未获得，赢 Nubi 抽卡收集吧！": "Dark cards are still missing: win Nubi and draw!",
    "恭喜获得": "You got",
    "已拥有": "Another",
    "查看卡牌": "View card",
    "很遗憾，这次没有抽到萌娘卡": "No card this time, sorry",
    "送你一份 Nubi 安慰奖，下次好运！": "Here is some Nubi as comfort. Good luck next time!",
    "集齐 5 张萌娘卡，达成收集成就！": "5 different cards: collector's milestone reached!",
    "集齐全部 10 张萌娘卡，你就是收藏大师！": "All 10 cards: you are a master collector!",
    # the ten cards: names, kinds, lines
    "铃兰": "Lily", "花仙": "Flower fairy", "在花间跳舞的小仙子": "Dances among the flowers",
    "珊瑚": "Coral", "人鱼": "Mermaid", "深海里唱歌的人鱼": "Sings in the deep sea",
    "月弥": "Luna", "精灵": "Elf", "守护森林的月光精灵": "Moonlit guardian of the forest",
    "星璃": "Stella", "魔女": "Witch", "会把星星变成糖果": "Turns stars into candy",
    "蜜桃": "Peach", "公主": "Princess", "最爱甜点的小公主": "A princess who loves sweets",
    "雷光": "Bolt", "英雄": "Hero", "速度比闪电还快": "Faster than lightning",
    "夜影": "Shade", "忍者": "Ninja", "来无影去无踪": "Comes and goes unseen",
    "绯夜": "Scarlet", "血族": "Vampire", "只在月夜出现的贵族": "A noble of moonlit nights",
    "星航": "Nova", "宇航员": "Astronaut", "梦想飞向每一颗星": "Dreams of every star",
    "糖糖": "Candy", "甜点师": "Pastry chef", "做的蛋糕会发光": "Her cakes glow",
    # friends made by code
    "删除好友": "Remove friend",
    "确定删除这位好友吗？": "Remove this friend?",
    "对方的好友列表里也会删除你": "You leave their friends list too",
    "复制": "Copy",
    "换一个": "New code",
    "复制链接": "Copy link",
    "添加": "Add",
}
