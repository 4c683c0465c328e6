/** A class without the helper's methods: every lookup on it must find nothing. */
public final class EmptyHelper {
    private EmptyHelper() {}

    public static void shareOfGameCardInfo(int wrongSignature) {}
}
