package jvmtest;

// Classes whose main does not fit "([Ljava/lang/String;)V" as a static method.
final class WrongMains {}

class MainTakesString {
  public static void main(String arg) {}
}

class MainReturnsInt {
  public static int main(String[] args) { return 0; }
}

class InstanceMain {
  public void main(String[] args) {}
}

class NoMain {}
