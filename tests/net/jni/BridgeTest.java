import java.io.ByteArrayOutputStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;

/**
 * Drives the game's Java bridge from a real JVM: the two natives of the Java helper class
 * reaching the native core, and the three native requests reaching the helper class.
 */
public final class BridgeTest {
    static native void becomeMainThread();
    static native int runMainThread();
    static native boolean logContains(String text);
    static native void clearLog();
    static native boolean connectToPeer(int uid);
    static native void disconnect();
    static native boolean peerReceives(byte[] expected);
    static native int loginUid();
    static native int userInfoUid();
    static native boolean isFirstStartGameActivity();
    static native boolean isNotifyResetScene();
    static native void useHelperClass(String jniName);
    static native String helperClass();
    static native void shareOfGameCardInfo();
    static native void shareOfGameDrawCard(int card);
    static native void exitGame();
    static native void shareOfGameDrawCardFromNativeThread(int card);

    private static int failures = 0;

    private static void check(boolean condition, String what) {
        if (!condition) {
            failures++;
            System.err.println("FAILED: " + what);
        } else {
            System.out.println("ok: " + what);
        }
    }

    private static byte[] wire(String tag, int... ints) {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        byte[] text = tag.getBytes(StandardCharsets.UTF_8);
        writeInt(out, text.length);
        out.write(text, 0, text.length);
        for (int v : ints) {
            writeInt(out, v);
        }
        return out.toByteArray();
    }

    private static void writeInt(ByteArrayOutputStream out, int v) {
        out.write(v & 0xff);
        out.write((v >> 8) & 0xff);
        out.write((v >> 16) & 0xff);
        out.write((v >> 24) & 0xff);
    }

    private static void onOtherThread(Runnable r) throws InterruptedException {
        Thread t = new Thread(r);
        t.start();
        t.join();
    }

    public static void main(String[] args) throws Exception {
        System.loadLibrary(args.length > 0 ? args[0] : "mivo_bridge_test_jni");
        becomeMainThread();
        check(helperClass().equals(args.length > 1 ? args[1] : "org/mivo/game/QYGameHelpUtil"),
              "JNI_OnLoad set the helper class from the package setting: " + helperClass());

        // --- Java to native: setLoginUidOfGame ---
        String helper = helperClass();
        Class<?> util = Class.forName(helper.replace('/', '.'));
        java.lang.reflect.Method setUid = util.getMethod("setLoginUidOfGame", int.class);
        setUid.invoke(null, 0);
        setUid.invoke(null, -5);
        check(loginUid() == 1 && isFirstStartGameActivity() && !isNotifyResetScene(),
              "uids below 1 change nothing, not even the first-start flag");
        onOtherThread(() -> {
            try {
                setUid.invoke(null, 41);
            } catch (Exception e) {
                throw new RuntimeException(e);
            }
        });
        check(loginUid() == 41 && userInfoUid() == 41, "a valid uid sets loginUid and userInfo");
        check(!isFirstStartGameActivity() && !isNotifyResetScene(),
              "the first report clears the first-start flag only");
        check(logContains("设置了登录UID = 41") && logContains("1  ---  0 "), "login logs");
        setUid.invoke(null, 42);
        check(loginUid() == 42 && isNotifyResetScene(), "a later report asks for a lobby reset");

        // --- Java to native: gameShareSuccessCallback ---
        java.lang.reflect.Method shared = util.getMethod("gameShareSuccessCallback");
        runMainThread();
        check(connectToPeer(42), "connected to the loopback peer");
        check(peerReceives(wire("<#CONNECT#>", 42)), "login bytes");
        onOtherThread(() -> {
            try {
                shared.invoke(null);
            } catch (Exception e) {
                throw new RuntimeException(e);
            }
        });
        check(logContains("分享成功"), "share success logged");
        check(peerReceives(new byte[0]), "nothing sent from the Java thread");
        runMainThread();
        check(peerReceives(wire("<#ADD_LIGHT_BEAN#>", 20)), "the main thread sends the reward");
        shared.invoke(null);  // on the main thread: sent at once
        check(peerReceives(wire("<#ADD_LIGHT_BEAN#>", 20)), "sent at once on the main thread");
        disconnect();

        // --- native to Java: the three requests ---
        final List<String> calls = new ArrayList<>();
        java.lang.reflect.Method setHandler = null;
        for (java.lang.reflect.Method m : util.getMethods()) {
            if (m.getName().equals("setHandler")) {
                setHandler = m;
            }
        }
        Class<?> handlerType = setHandler.getParameterTypes()[0];
        Object handler = java.lang.reflect.Proxy.newProxyInstance(
            handlerType.getClassLoader(), new Class<?>[] {handlerType}, (proxy, method, a) -> {
                synchronized (calls) {
                    calls.add(method.getName() + (a != null ? "(" + a[0] + ")" : "()"));
                }
                return null;
            });
        setHandler.invoke(null, handler);
        clearLog();
        shareOfGameCardInfo();
        shareOfGameDrawCard(7);
        exitGame();
        shareOfGameDrawCardFromNativeThread(9);
        check(calls.equals(List.of("shareOfGameCardInfo()", "shareOfGameDrawCard(7)", "exitGame()",
                                   "shareOfGameDrawCard(9)")),
              "the three requests reach Java, also from a native thread: " + calls);
        check(logContains("游戏主界面内的分享按钮的点击相关操作 方法存在")
                  && logContains("游戏中 抽卡分享按钮的点击相关操作 方法存在")
                  && logContains("退出游戏的相关操作 方法存在"),
              "each found method is logged");

        // --- a missing method or class does nothing ---
        for (String missing : new String[] {"EmptyHelper", "no/such/Helper"}) {
            useHelperClass(missing);
            clearLog();
            calls.clear();
            shareOfGameCardInfo();
            shareOfGameDrawCard(3);
            exitGame();
            check(calls.isEmpty() && !logContains("方法存在"), "nothing happens with " + missing);
        }
        useHelperClass(helper);
        shareOfGameDrawCard(2);
        check(calls.equals(List.of("shareOfGameDrawCard(2)")),
              "the bridge still works after missing lookups (no exception left pending)");

        if (failures > 0) {
            System.err.println(failures + " check(s) failed");
            System.exit(1);
        }
        System.out.println("all bridge checks passed");
    }
}
