package javasidetest;

// Main classes that the java command refuses or that fail on loading.
final class Unsuitable {
  private Unsuitable() {}
}

class NoMain {
  public static void notMain(String[] args) {}
}

class InstanceMain {
  public void main(String[] args) {}
}

class IntMain {
  public static int main(String[] args) {
    return 0;
  }
}

class BadInit {
  static {
    if (System.getProperty("test.mode") != null) throw new IllegalStateException("static initialiser fails");
  }

  public static void main(String[] args) {}
}

// Not public, as the java command allows: its public main runs.
class PackageMain {
  public static void main(String[] args) throws Exception {
    App.record("main javasidetest.PackageMain");
  }
}

// main inherited from App.
class Inherited extends App {}
