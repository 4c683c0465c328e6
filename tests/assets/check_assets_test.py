#!/usr/bin/env python3
"""The asset check finds a shown text left in Chinese: in code, in a layout, in a picture script.

Standard library only: runs the check's readers on planted sources."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_assets  # noqa: E402


class ShownChineseInCode(unittest.TestCase):
    def test_only_log_lines_and_comments_may_hold_chinese(self):
        cases = [
            # (what, source, the Chinese texts reported as shown)
            ("a label", 'text->setString("玩家");', ["玩家"]),
            ("a returned choice", 'return win ? "胜利" : "失败";', ["胜利", "失败"]),
            ("a log line", 'engine::log("进入后台");', []),
            ("a choice inside a log line", 'engine::log("%s", win ? "胜利" : "失败");', []),
            ("a log line over two lines", 'engine::log(\n  "自动消除" "的时候 %d",\n  n);', []),
            ("a log-only reader in a table", '{"<#X#>", [] { onUidOnly("好友已移除"); }},', []),
            ("a label set inside a log line's lambda",
             'engine::log("a", [] { t->setString("玩家"); });', ["玩家"]),
            ("a brace list inside a log call", 'engine::log("%s", pick({"在线"}));', ["在线"]),
            ("a line comment", '// "玩家" is the default\nint x;', []),
            ("a block comment", '/* show "玩家" */ int x;', []),
            ("a quote in a character literal does not open a string",
             "char q = '\"'; label(\"好友\");", ["好友"]),
            ("a raw string", 'show(R"(关联码)");', ["关联码"]),
            ("English only", 'show("Player");', []),
        ]
        for what, source, shown in cases:
            with self.subTest(what):
                self.assertEqual([t for _, t in check_assets.shown_chinese(source)], shown)

    def test_lines_are_counted_across_comments_and_strings(self):
        source = '/* one\ntwo */\nlog("a\\n");\n// three\nshow("玩家");'
        self.assertEqual(check_assets.shown_chinese(source), [(5, "玩家")])


class DrawnChineseInPictureScripts(unittest.TestCase):
    def test_texts_are_found_whole_and_formats_are_not_texts(self):
        source = ('P["a"] = c.button(200, 80, "确 定", "green")\n'
                  'msg = ("第一行"\n       "第二行")\n'
                  'q = f"「{name}」"\n'
                  'name = "English"\n')
        self.assertEqual(check_assets.drawn_chinese(source),
                         [(1, "确 定"), (2, "第一行第二行")])


class EnglishOfPictures(unittest.TestCase):
    def test_a_second_english_for_a_text_is_found(self):
        source = 'EN = {\n    "关闭": "Close",\n    "约战": "Duel",\n    "关闭": "Shut",\n}\n'
        self.assertEqual(check_assets.doubled_keys(source), [(4, "关闭")])


class LayoutTexts(unittest.TestCase):
    def test_paths_are_the_ones_the_code_looks_up(self):
        root = {"kind": "Node", "name": "root", "children": [
            {"kind": "Text", "name": "txt_a", "text": "甲"},
            {"kind": "Sprite", "name": "s_box", "image": "x.png", "children": [
                {"kind": "Text", "name": "txt_b", "text": "乙"}]},
        ]}
        self.assertEqual(list(check_assets.layout_texts(root)),
                         [("txt_a", "甲"), ("s_box/txt_b", "乙")])


if __name__ == "__main__":
    unittest.main()
