package firstruntest;

import com.velkit.runtime.launcher.FirstRunAnswer;

// The application's answer to the first-run question: -Dtest.firstrun
// ("true", "false", or "throw").
public class Answer implements FirstRunAnswer {
  @Override
  public boolean firstRun() throws Exception {
    String answer = System.getProperty("test.firstrun", "true");
    if (answer.equals("throw")) throw new IllegalStateException("first-run answer fails on purpose");
    return answer.equals("true");
  }
}
