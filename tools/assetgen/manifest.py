"""The asset names and layout nodes the game code uses, written to manifest.json.

This list is kept by hand from what the game code needs (file names, %d families, node paths and
kinds, animations); the layouts and pictures are generated to satisfy it and tests/assets/
check_assets.py holds both sides to it.
"""

import json
import os

HERE = os.path.dirname(os.path.abspath(__file__))

B, T, S, I, N, L, SV = "Button", "Text", "Sprite", "ImageView", "Node", "ListView", "ScrollView"

FAMILIES = {
    "images/icon_normal_%d.png": [1, 10],
    "images/icon_selected_%d.png": [1, 10],
    "images/icon_destroy_%d.png": [1, 10],
    "images/sg_niang_card_%d.png": [1, 10],
    "images/ncil_txt_cardName_%d.png": [1, 10],
    "images/dncl_txt_niangCard_name_%d.png": [1, 10],
    "images/rggl_ss_txt_%d.png": [1, 3],
    "images/sg_txt_wz_gather_%d.png": [1, 2],
}

IMAGES = """
icon_selected_kuang icon_boom_animationBg icon_bottom_bg_k
mms_btn_music_on mms_btn_music_off head_mask definedHead head_kuang
rggl_progress_1 rggl_sign_ready rggl_sign_go
msl_headMask_pps msl_definedHead_pps msl_headKuang_pps qy_webimage_loading
gol_result_win gol_result_fail gol_headMask_self gol_definedHead_s gol_headKuang_self
gol_headKuang_op gol_definedHead_o gol_headMask_op gol_progress1
gol_btn_btm_gameAgain gol_btn_btm_wait gol_btn_btm_invitedg gol_btn_btm_leave
background_BTM_50 qyalert_box_exitGame qyalert_box_disconnect qyalert_box_connectTimeOut
qyalert_box_matchFail qyalert_box_gameInterruption qyalert_box_gameFightOverAndLeavel
qyalert_box_PK_roomTimeOut qyalert_box_nubiBuGou qyalert_btn_cancel qyalert_btn_ok
qyalert_box_signedInElsewhere qyalert_box_signedOut qyalert_box_useLink qyalert_box_linkRefused
qyalert_box_removeFriend
qy_toast_nbBuGou qy_toast_bg
afll_cell_headMask afll_cell_headImage afll_cell_headKuang
afll_cell_txtState_online afll_cell_txtState_offline afll_cell_txtState_pk
alertL_headmask alertL_headImage alertL_headKuang alertL_progress1
alertL_sign_wait alertL_sign_agree alertL_sign_refuse alertL_txt_wait alertL_txt_refuse
alertL_sign_unreachable alertL_sign_noAnswer alertL_sign_tryLater alertL_txt_unreachable
alertL_txt_noAnswer alertL_txt_tryLater alertL_txt_withdrawn alertL_txt_invitee
""".split()

SOUNDS = ["sound/bg_game.mp3", "sound/bg_main.mp3", "sound/e_btnClicked.mp3",
          "sound/e_selected.mp3", "sound/e_clear.mp3", "sound/e_matchSuccess.mp3",
          "sound/e_win.mp3", "sound/e_fail.mp3", "sound/e_fanye.mp3"]
SHADERS = ["file/gray.vsh", "file/gray.fsh"]
FONTS = ["fonts/DroidSansFallbackFull.ttf", "fonts/DejaVuSans.ttf"]


def _alert_nodes(extra):
    base = [("s_box", S), ("s_box/txt_name", T), ("s_box/s_levelBg", S),
            ("s_box/s_levelBg/txt_level", T), ("s_box/s_progress", S),
            ("s_box/s_progress/txt_time", T), ("s_box/s_progress/n_progress", N),
            ("s_box/n_head", N)]
    return base + extra


LAYOUTS = {
    "csbFile/StartGameLayer.csb": {
        "nodes": [("btn_back", B), ("btn_sound", B), ("btn_rules", B), ("btn_language", B),
                  ("btn_friends", B), ("btn_match", B), ("btn_nomatch", B),
                  ("txt_onlineNumber", T), ("btn_account", B)]},
    "csbFile/GameLayer.csb": {
        "nodes": [("btn_back", B), ("btn_sound", B), ("s_progressLeft_1", S),
                  ("s_progressRight_1", S), ("txt_name_left", T), ("txt_name_right", T),
                  ("i_level_left", I), ("i_level_left/txt_level_left", T), ("i_level_right", I),
                  ("i_level_right/txt_level_right", T)],
        # the left bar grows to the right from its left end, the right bar to the left
        "anchors": {"s_progressLeft_1": [0, 0.5], "s_progressRight_1": [1, 0.5]}},
    "csbFile/ReadyGoGameLayer.csb": {
        "nodes": [("s_progress0", S), ("n_progress1", N), ("s_ready", S), ("s_txt", S),
                  ("s_progressTxt", S)]},
    "csbFile/MatchSuccessLayer.csb": {
        "nodes": [("n_headNode_1", N), ("n_headNode_2", N), ("txt_name_1", T),
                  ("txt_name_2", T)]},
    "csbFile/GameOverLayer.csb": {
        "nodes": [("i_box", I), ("s_top_resultSign", S), ("btn_btmBack", B),
                  ("btn_btmAgain", B)] + [("i_box/" + p, k) for p, k in (
                      ("txt_name", T), ("txt_level", T), ("txt_addExp", T), ("txt_nubi", T),
                      ("txt_addNB", T), ("txt_fname", T), ("btn_drawCard", B),
                      ("btn_concern", B), ("n_head", N), ("n_fhead", N), ("s_progress0", S))],
        "animations": ["showAnimation"]},
    "csbFile/GameRulesLayer.csb": {"nodes": [("btn_back", B)]},
    "csbFile/AccountLayer.csb": {
        "nodes": [("btn_back", B), ("txt_name", T), ("txt_uid", T), ("btn_linkCode", B),
                  ("txt_linkCode", T), ("txt_linkHint", T), ("s_codeField", S),
                  ("s_codeField/n_codeField", N), ("btn_useLink", B), ("btn_signOutOthers", B),
                  ("txt_status", T), ("txt_useLinkTitle", T), ("txt_recovery", T)]},
    "csbFile/QYFriendsListLayer.csb": {
        "nodes": [("s_noFriendSign", S), ("btn_back", B), ("listView", L),
                  ("txt_friendCode", T), ("btn_copyCode", B), ("btn_newCode", B),
                  ("txt_friendLink", T), ("btn_copyLink", B), ("s_addField", S),
                  ("s_addField/n_addField", N), ("btn_addFriend", B), ("txt_codeTitle", T)]},
    "csbFile/QYFriendCellNode.csb": {
        "nodes": [("s_box", S), ("s_box/txt_name", T), ("s_box/s_level", S),
                  ("s_box/s_level/txt_level", T), ("s_box/s_state", S), ("s_box/btn_yue", B),
                  ("s_box/btn_remove", B), ("s_box/n_headNode", N)]},
    "csbFile/InviterAlertLayer.csb": {
        "nodes": _alert_nodes([("s_box/s_txt_hint", S), ("s_box/s_sign", S),
                               ("s_box/btn_cancel", B)]),
        "animations": ["showAnimation", "hideAnimation"]},
    "csbFile/InviteeAlertLayer.csb": {
        "nodes": _alert_nodes([("s_box/btn_agree", B), ("s_box/btn_refuse", B),
                               ("s_box/s_inviteTxt", S)]),
        "animations": ["showAnimation", "hideAnimation"]},
    "csbFile/QYNiangCardInfoLayer.csb": {
        "nodes": [("btn_back", B), ("btn_share", B), ("btn_NB", B), ("s_cardName", S),
                  ("ScrollView", SV)] + [
                      (f"ScrollView/btn_card_{i}{sub}", k) for i in range(1, 11)
                      for sub, k in (("", B), ("/i_selected", I), ("/i_zz", I))]},
    "csbFile/DrawNiangCardLayer.csb": {
        "nodes": [("n_doDraw", N), ("n_doDraw/s_card", S), ("n_doDraw/s_txt_getCard", S),
                  ("n_doDraw/s_txt_cardName", S), ("n_doDraw/s_txt_explain", S),
                  ("n_doDraw/btn_look", B), ("n_doDraw/btn_close", B),
                  ("n_doDraw/txt_copies", T), ("n_noDraw", N), ("n_noDraw/s_nubiCard", S),
                  ("n_noDraw/s_txt_addNB", S), ("n_noDraw/s_txt_sorry", S),
                  ("n_noDraw/btn_ok", B), ("btn_share", B)]},
}


def build():
    layouts = {}
    for name, spec in LAYOUTS.items():
        entry = {"nodes": [{"path": p, "kind": k} for p, k in spec["nodes"]],
                 "animations": spec.get("animations", [])}
        if "anchors" in spec:
            entry["anchors"] = spec["anchors"]
        layouts[name] = entry
    return {
        "_comment": "Asset names and layout lookups of the game code; generated by "
                    "tools/assetgen/manifest.py, checked by tests/assets/check_assets.py.",
        "images": [f"images/{n}.png" for n in IMAGES],
        "imageFamilies": FAMILIES,
        "sounds": SOUNDS,
        "shaders": SHADERS,
        "fonts": FONTS,
        "layouts": layouts,
    }


def generate():
    path = os.path.join(HERE, "manifest.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(build(), f, ensure_ascii=False, indent=1)
        f.write("\n")
    return [path]


if __name__ == "__main__":
    generate()
